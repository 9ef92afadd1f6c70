// The page's colours: the Okabe-Ito palette, whose eight colours stay apart
// for readers with any common colour-vision deficiency; the figures pair
// each colour with a shape or a pattern so that they stay apart in grey.
#pragma once

namespace halvorne::page::palette {

inline constexpr const char* black = "#000000";
inline constexpr const char* orange = "#E69F00";
inline constexpr const char* sky_blue = "#56B4E9";
inline constexpr const char* bluish_green = "#009E73";
inline constexpr const char* yellow = "#F0E442";
inline constexpr const char* blue = "#0072B2";
inline constexpr const char* vermillion = "#D55E00";
inline constexpr const char* reddish_purple = "#CC79A7";

// Not data colours: axes, grid and the bars that are not singled out.
inline constexpr const char* axis = "#333333";
inline constexpr const char* grid = "#DDDDDD";
inline constexpr const char* muted = "#BBBBBB";

}  // namespace halvorne::page::palette
