#pragma once

#include <QtGlobal>
#include <array>

namespace varendal {

// A length of time the plot can show, ending at the newest point.
struct PlotSpan {
  qint64 ms;
  const char* label;
};

inline constexpr std::array<PlotSpan, 4> kPlotSpans = {{
    {10'000, "10 秒"},
    {60'000, "1 分钟"},
    {600'000, "10 分钟"},
    {3'600'000, "1 小时"},
}};

// The span a replay offers beside those: the whole record.
inline constexpr const char* kWholeSpanLabel = "全部";

}  // namespace varendal
