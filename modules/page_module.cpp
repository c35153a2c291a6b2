// The status page as a module: Qt Network and Qt HttpServer come with it, into a run that
// serves the page.
#include <type_traits>

#include "module_entry.h"
#include "status_server.h"

extern "C" {

Q_DECL_EXPORT const char* varendal_module_version() { return VARENDAL_VERSION; }

Q_DECL_EXPORT varendal::PageServer* varendal_make_page_server(const varendal::StatusBoard& board) {
  return new varendal::StatusServer(board);
}
}

static_assert(std::is_same_v<decltype(&varendal_make_page_server), varendal::MakePageServer>);
static_assert(std::is_same_v<decltype(&varendal_module_version), varendal::ModuleVersion>);
