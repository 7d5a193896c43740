// ambrelctl's help: the whole of it, and each command's own. Every line stays within 80
// columns, so that it reads in any terminal and in a Windows console of the default width.
#include <array>
#include <string>
#include <string_view>

#include "cli/line/ctl_arguments.hpp"

namespace ambrel::cli {
namespace {

#ifdef AMBREL_CTL_HIVE_OPTION
// The macro also decides in ctl_arguments.cpp whether split accepts --hive, so both files need the
// same setting, or the help offers an option that is refused or hides one that works.
constexpr std::string_view synopsis = "usage: ambrelctl [--hive FILE] COMMAND [ARGUMENTS]\n";
// Explanations start after 20 characters. The option's name is longer than that, so its
// explanation begins on the next line.
constexpr std::string_view hive_option =
    "  --hive FILE, --hive=FILE\n"
    "                    the simulated hive's file; by default\n"
    "                    $XDG_STATE_HOME/ambrel/hkcu.reg, else\n"
    "                    ~/.local/state/ambrel/hkcu.reg\n";
// Leaves out /?, which asks_for_help accepts only on Windows.
constexpr std::string_view help_option =
    "  -h, --help        this text; after a COMMAND, its own\n";
#else
constexpr std::string_view synopsis = "usage: ambrelctl COMMAND [ARGUMENTS]\n";
// Empty rather than absent, so that help_text can append it in both builds without a condition of
// its own.
constexpr std::string_view hive_option = "";
// This text hangs on AMBREL_CTL_HIVE_OPTION while asks_for_help tests _WIN32, so the two agree as
// long as the macro is defined in the builds that are not for Windows, and only there.
constexpr std::string_view help_option =
    "  -h, --help, /?    this text; after a COMMAND, its own\n";
#endif

// The split into values 1-8 and all twelve is told again in the help of block and check, so a
// change to it has to be made in each place.
constexpr std::string_view overview =
    "Turns Copilot off in Microsoft Excel for the current user, as the Corvane\n"
    "Ambrel window does, by writing or deleting twelve registry values.\n"
    "\n"
    "The standard block (values 1-8) hides Copilot in Excel and Office. The deep\n"
    "block (all twelve) also stops Office sending content for analysis and keeps\n"
    "its telemetry at the minimum. Restart Excel for a change to take effect.\n";

// The leading line feed makes the blank line before the heading; help_text adds no separators. The
// rows name the commands of command_options in ctl_arguments.cpp, plus help, which parse_operation
// handles apart from that table.
constexpr std::string_view commands =
    "\n"
    "Commands:\n"
    "  status [--json]   which blocks are in force\n"
    "  block standard|deep [--strict]\n"
    "                    apply a block level\n"
    "  unblock [--strict]\n"
    "                    remove the block\n"
    "  check none|standard|deep [--quiet] [--json] [--strict]\n"
    "                    whether that state is in force; lists what falls short\n"
    "  audit [--json]    each of the twelve values as the registry holds it\n"
    "  export none|standard|deep FILE [--force]\n"
    "                    write a .reg file that sets that state when imported\n"
    "                    (reg import); FILE - is standard output\n"
    "  export current FILE [--force]\n"
    "                    write the twelve values as they are now\n"
    "  import FILE [--strict]\n"
    "                    set and delete the twelve values as FILE gives them\n"
    "  call COMMAND [JSON-ARGS]\n"
    "                    run one of the window's commands: get_platform,\n"
    "                    get_copilot_status, unblock_copilot, or\n"
    "                    set_copilot_blocked '{\"level\":\"standard\"}' (or deep)\n"
    "  help [COMMAND]    this text, or a command's own\n";

// Carries the heading for the option rows that follow in hive_option, help_option and options_end,
// so it has to be appended before them; those begin without a blank line.
constexpr std::string_view program_options =
    "\n"
    "Options:\n"
    "  --allow-service-account\n"
    "                    run even as SYSTEM or another service account (Windows)\n";

// With `export standard -- -x.reg`, split drops the "--" and takes "-x.reg" as FILE; without it
// the word would be refused as an unknown option.
constexpr std::string_view options_end =
    "  -V, --version     the version\n"
    "  --                every later word is an argument, even one that begins\n"
    "                    with -\n";

// Scripts branch on these numbers, as the examples below do, so their meanings are part of the
// interface. close_standard_output gives 1 whatever the status was when the output could not be
// written, so a caller may see 1 for that reason too.
constexpr std::string_view exit_status =
    "\n"
    "Exit status:\n"
    "  0  done; the state checked for is in force\n"
    "  1  the operation failed; the state is not in force\n"
    "  2  nothing was changed: a usage error, or a refusal before anything was\n"
    "     written (a FILE export may not replace, an import FILE that is not one,\n"
    "     a service account)\n"
    "  3  the registry could not be read: a value, or the store, which another\n"
    "     operation held (a command that changes something then exits 1)\n";

// The last example blocks only on "not in force" (1): a check that could not run (2, 3) must
// not be answered with a block.
#ifdef AMBREL_CTL_HIVE_OPTION
constexpr std::string_view examples =
    "\n"
    "Examples:\n"
    "  ambrelctl status\n"
    "  ambrelctl block deep\n"
    "  # block only where check says not in force (1), never where it failed:\n"
    "  ambrelctl check deep --quiet; [ $? -eq 1 ] && ambrelctl block deep\n";
#else
// In cmd, `if errorlevel N` is true for N and above, so the pair in the last line means exactly 1.
// With status 3 the first test passes, `if not errorlevel 2` fails, and nothing is blocked; a lone
// `if errorlevel 1` would block on 2 and 3 as well.
constexpr std::string_view examples =
    "\n"
    "Examples:\n"
    "  rem the installer does not change PATH; ambrelctl.exe is in its folder:\n"
    "  cd /d \"%LOCALAPPDATA%\\Programs\\Corvane Ambrel\"\n"
    "  ambrelctl status\n"
    "  ambrelctl block deep\n"
    "  rem block only where check says not in force (1), never where it failed:\n"
    "  ambrelctl check deep --quiet\n"
    "  if errorlevel 1 if not errorlevel 2 ambrelctl block deep\n";
#endif

// Both views point at string literals, which live as long as the program, so the table owns
// nothing.
struct CommandHelp {
  std::string_view command;
  std::string_view text;
};

// The array's size must equal the number of entries. A spare one would have an empty command,
// which is what help_text gets for the general help, and it would answer with an empty text. The
// names must match command_options in ctl_arguments.cpp: a command accepted there but not listed
// here would show the general help instead of its own. When measuring a line, an escaped quote is
// one column, though it takes two characters in the source.
constexpr std::array<CommandHelp, 8> command_help = {{
    {"status",
     "usage: ambrelctl status [--json]\n"
     "Shows which Copilot blocks are in force: the standard block (Copilot hidden),\n"
     "the content analysis and the telemetry of the deep block, and the level;\n"
     "then the Office the machine has (version, products, update channel) and\n"
     "whether Excel runs and must be restarted for a change to take effect.\n"
     "\n"
     "  --json    one JSON object instead\n"},
    {"block",
     "usage: ambrelctl block standard|deep [--strict]\n"
     "Applies a block level. standard sets values 1-8 and deletes 9-12; deep sets\n"
     "all twelve. Restart Excel for the change to take effect.\n"
     "\n"
     "  --strict  exit 1 unless all twelve values are as asked, the policy values\n"
     "            that only an administrator may write included\n"},
    {"unblock",
     "usage: ambrelctl unblock [--strict]\n"
     "Removes the block: deletes the twelve values, so Copilot is back. Restart\n"
     "Excel for the change to take effect.\n"
     "\n"
     "  --strict  exit 1 unless all twelve values are gone, the policy values that\n"
     "            only an administrator may delete included\n"},
    {"check",
     "usage: ambrelctl check none|standard|deep [--quiet] [--json] [--strict]\n"
     "Exits 0 when that state is in force as the window reads it, 1 when it is\n"
     "not, listing each value that falls short, 3 when the registry cannot be read.\n"
     "\n"
     "  --quiet   print nothing; the exit status alone tells\n"
     "  --json    one JSON object: the verdict and the values that fall short\n"
     "  --strict  each value of the state as block sets it (standard: values 1-8;\n"
     "            none: none of the twelve blocking), for administrators who write\n"
     "            the policy values themselves\n"},
    {"audit",
     "usage: ambrelctl audit [--json]\n"
     "Lists each of the twelve values: its key and name, what it holds when it\n"
     "blocks, what the registry holds, and whether it blocks; and who holds a\n"
     "value you cannot set as you like: a read-only key, the Cloud Policy key,\n"
     "or a key you may not read.\n"
     "\n"
     "  --json    one JSON object instead\n"},
    {"export",
     "usage: ambrelctl export none|standard|deep|current FILE [--force]\n"
     "Writes a .reg file (for reg import or regedit):\n"
     "none, standard or deep sets that state when imported; current gives the\n"
     "twelve values as they are now, for import to give back. FILE - writes to\n"
     "standard output. The file is written whole or not at all; it is never the\n"
     "hive itself.\n"
     "\n"
     "  --force   replace FILE when it exists (a read-only file never is)\n"},
    {"import",
     "usage: ambrelctl import FILE [--strict]\n"
     "Sets and deletes the twelve values as FILE gives them: a file that export\n"
     "wrote, giving each of the twelve values exactly once. Any other file is\n"
     "refused and nothing is changed.\n"
     "\n"
     "  --strict  exit 1 unless every value is as FILE gives it, the policy values\n"
     "            that only an administrator may write included\n"},
    {"call",
     "usage: ambrelctl call COMMAND [JSON-ARGS]\n"
     "Runs one of the window's commands and prints its answer, as the window's\n"
     "page gets it:\n"
     "  get_platform         the platform the program runs on\n"
     "  get_copilot_status   which blocks are in force\n"
     "  set_copilot_blocked  '{\"level\":\"standard\"}' or '{\"level\":\"deep\"}'\n"
     "  unblock_copilot      remove the block\n"},
}};

}  // namespace

// An empty command matches no entry and falls through to the general help, and so would a name the
// table does not hold; parse_help and parse_operation refuse unknown names before a HelpRequest is
// made.
std::string help_text(std::string_view command) {
  for (const CommandHelp& entry : command_help) {
    if (entry.command == command) return std::string(entry.text);
  }
  // The order of the pieces matters, since each brings its own line feeds: overview follows the
  // usage line directly, and the option rows must stay together under the heading in
  // program_options. A new piece has to end with a line feed, or the next one would run on in the
  // same line.
  std::string text(synopsis);
  text += overview;
  text += commands;
  text += program_options;
  text += hive_option;
  text += help_option;
  text += options_end;
  text += exit_status;
  text += examples;
  return text;
}

}  // namespace ambrel::cli
