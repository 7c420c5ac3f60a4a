#include "uci/setoption.h"

#include <strings.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "base/configuration.h"
#include "base/log.h"
#include "base/option.h"
#include "base/protocol_flags.h"
#include "base/ybwc_manager.h"
#include "chess/trans.h"
#include "cluster/membership.h"
#include "platform/memory.h"
#include "uci/engine_init.h"
#include "uci/uci_send.h"

namespace {

constexpr int kHashMegabytesMax = 65536;

void log_forward_failure(int32_t code) {
  if (code != 0) QLOG(1, "ERROR parse_setoption(... failed at YBWCManager_HookSetOption(..., errorcode = %d\n", code);
}

// Sets the option and refreshes the configuration (dumped to the log);
// "Bitbases Path" and "Bitbases Cache Size" load the bitbases again.
void option_apply(YBWCManager* manager, const char* name, const char* value) {
  option_set_value(name, value);
  PellamConfiguration_ReadFromOptions(manager->pConfiguration);
  PellamConfiguration_Dump(manager->pConfiguration, manager);
  if (strcasecmp(name, "Bitbases Path") == 0 || strcasecmp(name, "Bitbases Cache Size") == 0) {
    engine_reload_bitbases();
  }
}

bool is_named(const std::string& name, const char* option) { return strcasecmp(name.c_str(), option) == 0; }

// "setoption name <button>": a button carries no value.
bool button_split(const char* line, std::string& name) {
  const char* name_at = std::strstr(line, "name ");
  if (name_at == nullptr || std::strstr(line, "value ") != nullptr) return false;
  name.assign(name_at + 5);
  while (!name.empty() && name.back() == ' ') name.pop_back();
  const OptionEntry* option = option_lookup(name.c_str());
  return option != nullptr && std::strcmp(option->type, "button") == 0;
}

// A table larger than the machine can give is refused before any process
// gives up the one it has.
bool hash_size_can_be_had(const std::string& value) {
  const int megabytes = std::min(option_value_to_int(value.c_str()), kHashMegabytesMax);
  if (megabytes < 4) return true;  // no new table
  const uint64_t wanted = trans_memory_size(trans_entries_for_megabytes(megabytes) + TransClusterSize - 1);
  const uint64_t held = Trans->table != nullptr ? Trans->memory_bytes : 0;
  const uint64_t available = platform_memory_available_bytes() + held;
  if (wanted <= available) return true;
  QLOG(1, "ERROR parse_setoption(... Hash %d MB refused: %llu MB of memory available\n", megabytes,
       static_cast<unsigned long long>(available >> 20));
  uci_send("info string Hash %d MB cannot be had: about %llu MB of memory are available; Hash stays %d MB", megabytes,
           static_cast<unsigned long long>(available >> 20), option_get_int("Hash"));
  return false;
}

}  // namespace

bool setoption_split(const char* line, std::string& name, std::string& value) {
  const char* name_at = std::strstr(line, "name ");
  const char* value_at = std::strstr(line, "value ");
  if (name_at == nullptr || value_at == nullptr || name_at >= value_at) return false;

  const char* name_begin = name_at + 5;
  const char* name_end = value_at - 1;  // the character before "value " is not part of the name
  name.assign(name_begin, name_end > name_begin ? name_end : name_begin);
  value.assign(value_at + 6);
  return true;
}

void parse_setoption(const char* line) {
  std::string name, value;
  if (!setoption_split(line, name, value) && !button_split(line, name)) return;

  YBWCManager* manager = YBWCManager_GetInstance();
  if (is_named(name, "Clear Hash")) {
    engine_clear_hash();
    log_forward_failure(YBWCManager_HookSetOption(manager, "Clear Hash", ""));
    return;
  }
  if (is_named(name, "Hash") && !hash_size_can_be_had(value)) return;
  option_apply(manager, name.c_str(), value.c_str());
  if (EngineReady && strcasecmp(name.c_str(), "Hash") == 0 && option_get_int("Hash") >= 4) {
    // Every rank gives up its table before any allocates the new size;
    // "Share Hash Table" takes effect with the new allocation.
    log_forward_failure(YBWCManager_ChangeHashSize(manager));
  }
  log_forward_failure(YBWCManager_HookSetOption(manager, name.c_str(), value.c_str()));
}

void apply_forwarded_option(const char* name, const char* value) {
  if (strcasecmp(name, "Clear Hash") == 0) {
    engine_clear_hash();
    return;
  }
  option_apply(YBWCManager_GetInstance(), name, value);
  apply_option_parameters();
}
