// The one place where the program plugs its pages into the main window's
// modules; a module left out keeps its button disabled.
#pragma once

namespace quillon {

struct TImportOpeners;
class AppContext;
class TfrmQuillon;

void RegisterProgramPages(TfrmQuillon& window, AppContext& context);

// The modal import of the older product's Access database, for the pages.
void FillAccessImportOpener(TImportOpeners& openers, TfrmQuillon& window, AppContext& context);

}  // namespace quillon
