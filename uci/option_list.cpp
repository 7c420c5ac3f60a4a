/*
 * Writes one UCI "option" line for each declared entry of the option table, which ends at an entry
 * with a null name, showing the current value or the default when none is set, followed by the
 * extra text when there is any.
 */
#include "uci/option_list.h"

#include <cstring>

#include "base/option.h"
#include "uci/uci_send.h"

void option_print_all() {
  for (const OptionEntry* opt = option_table(); opt->name != nullptr; ++opt) {
    if (!opt->declared) continue;
    const char* value = opt->value != nullptr ? opt->value : opt->default_value;
    if (std::strcmp(opt->type, "button") == 0) {
      uci_send("option name %s type button", opt->name);  // a button has no value
    } else if (opt->extra[0] != '\0') {
      uci_send("option name %s type %s default %s %s", opt->name, opt->type, value, opt->extra);
    } else {
      uci_send("option name %s type %s default %s", opt->name, opt->type, value);
    }
  }
}
