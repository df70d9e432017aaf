#pragma once

// Which announcement setting the operator changed, with the numbers the station has always used.
enum class NoticeOption : int {
    Autoplay = 0, // value 0 or 1
    Volume = 1, // value 1..5
};
