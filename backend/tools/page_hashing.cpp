/*
 * Produces the script hashes that a content security policy lists. One function hashes a given
 * text, and the other parses HTML with Gumbo and walks the tree to gather the inline script texts
 * that the embedder then passes to the first.
 */
#include "page_hashing.hpp"

#include <gumbo.h>
#include <openssl/evp.h>

#include <array>
#include <memory>

namespace ambrel::tools {
namespace {

std::string crlf_to_lf(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Only a CR directly before an LF is dropped: "a\r\nb" becomes "a\nb", but the lone CR in
    // "a\rb" stays.
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    out.push_back(text[i]);
  }
  return out;
}

// Null marks a node kind that cannot have children, which ends the walk there.
const GumboVector* children_of(const GumboNode* node) {
  switch (node->type) {
    case GUMBO_NODE_DOCUMENT:
      return &node->v.document.children;
    case GUMBO_NODE_ELEMENT:
    case GUMBO_NODE_TEMPLATE:  // a template's content is parsed into its children
      return &node->v.element.children;
    default:
      return nullptr;
  }
}

void collect_scripts(const GumboNode* node, std::vector<std::string>& texts) {
  const GumboVector* children = children_of(node);
  if (children == nullptr) return;
  if (node->type == GUMBO_NODE_ELEMENT && node->v.element.tag == GUMBO_TAG_SCRIPT) {
    std::string text;
    for (unsigned i = 0; i < children->length; ++i) {
      const auto* child = static_cast<const GumboNode*>(children->data[i]);
      if (child->type == GUMBO_NODE_TEXT || child->type == GUMBO_NODE_CDATA ||
          child->type == GUMBO_NODE_WHITESPACE) {
        text += child->v.text.text;
      }
    }
    // A script element without text, such as one with just a src attribute, adds no entry.
    if (!text.empty()) texts.push_back(std::move(text));
    return;
  }
  // Visiting children in order, depth first, keeps the texts in document order.
  for (unsigned i = 0; i < children->length; ++i) {
    collect_scripts(static_cast<const GumboNode*>(children->data[i]), texts);
  }
}

}  // namespace

std::string script_hash_source(std::string_view text) {
  const std::string input = crlf_to_lf(text);
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned digest_size = 0;
  EVP_Digest(input.data(), input.size(), digest.data(), &digest_size, EVP_sha256(), nullptr);
  // Base64 of 32 bytes is 44 characters; EVP_EncodeBlock adds the terminating NUL.
  std::array<unsigned char, 4 * ((EVP_MAX_MD_SIZE + 2) / 3) + 1> base64{};
  // The buffer fits the largest digest, 64 bytes: 4 * 22 + 1 = 89. The returned length leaves out
  // the NUL, so the string is built from 44 characters.
  const int length = EVP_EncodeBlock(base64.data(), digest.data(), static_cast<int>(digest_size));
  return "'sha256-" +
         std::string(reinterpret_cast<const char*>(base64.data()),
                     static_cast<std::size_t>(length)) +
         "'";
}

std::vector<std::string> inline_script_texts(std::string_view html) {
  GumboOptions options = kGumboDefaultOptions;
  // The parse tree belongs to this pointer and is freed on return; the texts are copies, so they
  // outlive it.
  const std::unique_ptr<GumboOutput, void (*)(GumboOutput*)> output(
      gumbo_parse_with_options(&options, html.data(), html.size()),
      [](GumboOutput* parsed) { gumbo_destroy_output(&kGumboDefaultOptions, parsed); });
  std::vector<std::string> texts;
  if (output) collect_scripts(output->document, texts);
  return texts;
}

}  // namespace ambrel::tools
