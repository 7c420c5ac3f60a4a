/*
 * Keeps the process's one handler table; a null argument installs an all-null table, so every
 * handler is absent.
 */
#include "cluster/search_handlers.h"

namespace {
SearchMessageHandlers Handlers{};
}

void YBWCManager_SetSearchMessageHandlers(const SearchMessageHandlers* handlers) {
  Handlers = handlers != nullptr ? *handlers : SearchMessageHandlers{};
}

const SearchMessageHandlers& YBWCManager_SearchMessageHandlers() { return Handlers; }
