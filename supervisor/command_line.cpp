/*
 * Parses the supervisor's arguments: options, each taking one value, up to "--", then the engine
 * command after it. read_number accepts only a whole decimal text inside an inclusive range, and
 * words_of splits the fallback command at whitespace. Settings that are not named keep their
 * defaults.
 */
#include "supervisor/command_line.h"

#include <cerrno>
#include <cstdlib>
#include <sstream>

namespace {

bool read_number(const std::string& text, int64_t low, int64_t high, int64_t* value) {
  char* end = nullptr;
  errno = 0;
  const long long number = std::strtoll(text.c_str(), &end, 10);
  // Trailing characters such as "5ms" leave *end on them, and errno catches an out-of-range value.
  // The empty check is needed because strtoll returns 0 with end at the start, which would
  // otherwise pass.
  if (text.empty() || *end != '\0' || errno != 0 || number < low || number > high) return false;
  *value = number;
  return true;
}

std::vector<std::string> words_of(const std::string& text) {
  std::vector<std::string> words;
  std::istringstream in(text);
  // No quoting is understood, so a word of the fallback command can never contain a blank.
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

}  // namespace

const char* supervisor_usage() {
  return "usage: quorrel-supervise [options] -- COMMAND [ARGUMENTS...]\n"
         "Runs COMMAND (the engine job, e.g. mpiexec.mpich -n 4 build/quorrel) between the GUI and\n"
         "the engine, and starts it again, in the same state, when it ends without \"quit\".\n"
         "  --fallback 'COMMAND...'  started instead when COMMAND fails to start twice in a row\n"
         "                           (words separated by blanks)\n"
         "  --restarts N             restarts allowed within a minute before giving up (default 6)\n"
         "  --margin MS              taken off the clock of a search given again (default 100)\n"
         "  --start-timeout MS       a job not ready within this time failed to start (default 30000)\n"
         "  --help                   this text\n";
}

bool supervisor_parse_command_line(const std::vector<std::string>& args, SupervisorSettings& settings, bool* help,
                                   std::string* error) {
  *help = false;
  std::size_t i = 0;
  for (; i < args.size() && args[i] != "--"; ++i) {
    const std::string& option = args[i];
    // --help returns at once, without looking at anything after it, so it takes no value and needs
    // no command.
    if (option == "--help") {
      *help = true;
      return true;
    }
    // Every other option needs a following value; an unknown option in last place also ends here.
    if (i + 1 >= args.size()) {
      *error = "unknown option or missing value: " + option;
      return false;
    }
    // The pre-increment consumes the value, so the loop's own ++i then moves to the next option.
    const std::string& value = args[++i];
    int64_t number = 0;
    if (option == "--fallback") {
      settings.fallback = words_of(value);
    } else if (option == "--restarts" && read_number(value, 0, 1000, &number)) {
      settings.nMaxRestartsPerMinute = static_cast<int>(number);
    } else if (option == "--margin" && read_number(value, 0, 3600000, &number)) {
      settings.nTimeMarginMs = number;
    } else if (option == "--start-timeout" && read_number(value, 1, 3600000, &number)) {
      settings.nStartTimeoutMs = number;
    } else {
      *error = "unknown option or bad value: " + option + " " + value;
      return false;
    }
  }
  // i is below the size only when "--" was found, and the + 1 skips it. Without "--", or with
  // nothing after it, the command stays empty and the line is rejected.
  if (i < args.size()) settings.command.assign(args.begin() + static_cast<std::ptrdiff_t>(i) + 1, args.end());
  if (settings.command.empty()) {
    *error = "no engine command after --";
    return false;
  }
  return true;
}
