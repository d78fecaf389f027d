// Where a writer hands its text, piece by piece as it makes it, so that a
// text of hundreds of megabytes never has to be whole in memory. The sink
// returns false to stop the writer: it wants no more (a comparison that has
// found its answer) or cannot take more (a failed write).
#pragma once

#include <functional>
#include <string_view>

namespace runtime {

using TextSink = std::function<bool(std::string_view piece)>;

}  // namespace runtime
