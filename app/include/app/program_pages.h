// The one place where the program plugs its pages into the main window's
// modules; a module left out keeps its button disabled.
#pragma once

#include "gui/import_openers.h"

namespace quillon {

class AppContext;
class Dispatcher;
class TfrmQuillon;
struct TImportOpeners;

void RegisterProgramPages(TfrmQuillon& window, AppContext& context);

// The import windows for the pages that the program creates; they use the
// window's user database once it is open.
TImportOpeners ProgramImportOpeners(TfrmQuillon& window, AppContext& context, Dispatcher& dispatcher);

}  // namespace quillon
