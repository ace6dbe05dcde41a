// The program's one log file, "Error.Log" in the program folder.
#pragma once

#include <string_view>

namespace quillon {

// Appends "[yyyy-mm-dd hh:nn:ss.zzz] - text" (or the text alone when
// `with_time` is false). Safe from any thread; errors are swallowed, since
// there is nowhere left to report them.
void WriteErrorLog(std::string_view text, bool with_time = true);

// True while the marker file "yb.db" lies in the program folder; the web
// clients then trace their requests and replies into Error.Log.
bool TraceEnabled();

// Appends a traced document: "【heading】" CR LF and the text.
void WriteTrace(std::string_view heading, std::string_view text);

}  // namespace quillon
