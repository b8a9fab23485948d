#pragma once

/** Where the plots of `process --plot` and `learn --plot` put things, in
    pixels of the 1200 x 600 picture: the time line runs from `left` to
    `right`; levels (dBFS) and gains (dB) map linearly onto their panels.
*/
namespace plot_layout
{
constexpr int width = 1200;
constexpr int height = 600;

constexpr int left = 90;
constexpr int right = 1110;

/** A panel: a band of the picture and the range of decibels it shows, the
    highest at the top.
*/
struct Panel
{
    int top, bottom;
    float highestDb, lowestDb;

    constexpr float y (float db) const noexcept
    {
        const float clamped = db > highestDb ? highestDb : (db < lowestDb ? lowestDb : db);
        return static_cast<float> (top)
               + (highestDb - clamped) / (highestDb - lowestDb) * static_cast<float> (bottom - top);
    }
};

/** process --plot: the input and output levels above, the gain below. */
constexpr Panel levels { 70, 360, 0.0f, -60.0f };
constexpr Panel gain { 400, 540, 12.0f, -24.0f };

/** learn --plot: the first channel's level over the whole height. */
constexpr Panel learnLevels { 70, 540, 0.0f, -60.0f };

constexpr float x (double seconds, double duration) noexcept
{
    const double t = duration > 0.0 ? seconds / duration : 0.0;
    return static_cast<float> (left) + static_cast<float> (t) * static_cast<float> (right - left);
}
} // namespace plot_layout
