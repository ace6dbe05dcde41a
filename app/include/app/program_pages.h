// The one place where the program plugs its pages into the main window's
// modules; a module left out keeps its button disabled.
#pragma once

namespace quillon {

class AppContext;
class TfrmQuillon;
struct TImportOpeners;

void RegisterProgramPages(TfrmQuillon& window, AppContext& context);

// The import windows that the pages open, over the window's user database.
TImportOpeners ProgramImportOpeners(TfrmQuillon& window, AppContext& context);

}  // namespace quillon
