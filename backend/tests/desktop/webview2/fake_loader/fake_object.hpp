#pragma once
// What every fake object shares: IUnknown over the ledger, the thread that made it, and the
// answer to a method the program is not expected to call.
//
// The interface identifiers come from WebView2.h itself, which defines each IID_ constant as a
// selectany object, so mingw-w64 links them without INITGUID or __uuidof.

#include <WebView2.h>
#include <windows.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "ledger_log.hpp"

namespace ambrel::fake_webview2 {

template <class Interface>
class FakeObject : public Interface {
 public:
  // `type` names the object in the log; `iids` are the interfaces QueryInterface answers for,
  // besides IUnknown.
  FakeObject(const char* type, std::initializer_list<IID> iids)
      : type_(type), entry_(ledger_enter(type)), thread_(GetCurrentThreadId()), iids_(iids) {}
  FakeObject(const FakeObject&) = delete;
  FakeObject& operator=(const FakeObject&) = delete;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    bool known = IsEqualIID(iid, IID_IUnknown);
    for (const IID& own : iids_) known = known || IsEqualIID(iid, own);
    if (!known) return E_NOINTERFACE;
    *out = static_cast<Interface*>(this);
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ledger_add_ref(entry_); }
  ULONG STDMETHODCALLTYPE Release() override {
    const long left = ledger_release(entry_);
    if (left == 0) last_reference_dropped();
    return left < 0 ? 0 : static_cast<ULONG>(left);
  }

  [[nodiscard]] const char* type() const { return type_; }

 protected:
  // Drops the references the object holds itself (never frees it).
  virtual void last_reference_dropped() {}

  // S_OK on the thread that made the object; otherwise logs "wrong-thread <type>::<method>"
  // and gives RPC_E_WRONG_THREAD, as the runtime does.
  HRESULT guard(const char* method) const {
    if (GetCurrentThreadId() == thread_) return S_OK;
    log_line(std::string("wrong-thread ") + type_ + "::" + method);
    return RPC_E_WRONG_THREAD;
  }

  // For every method the program has no reason to call.
  HRESULT unexpected(const char* method) const {
    if (const HRESULT hr = guard(method); FAILED(hr)) return hr;
    log_line(std::string("unexpected ") + type_ + "::" + method);
    return E_NOTIMPL;
  }

 private:
  const char* type_;
  LedgerEntry& entry_;
  DWORD thread_;
  std::vector<IID> iids_;
};

// Keeps the pointers it is given referenced (AddRef on store, Release on drop).
template <class T>
void store(T*& slot, T* value) {
  if (value != nullptr) value->AddRef();
  if (slot != nullptr) slot->Release();
  slot = value;
}

}  // namespace ambrel::fake_webview2
