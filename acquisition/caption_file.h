#pragma once

#include <QString>
#include <optional>

namespace varendal {

// The most of the caption file that is read; a caption needs far less.
inline constexpr qint64 kCaptionFileReadBytes = 64 * 1024;
// Longer titles are refused by some window systems; every one takes this many characters.
inline constexpr qsizetype kCaptionMaxChars = 1024;

// Reads the caption file in the locale's charset, lines joined without separator, cut to
// kCaptionMaxChars. Only a regular file is read, without blocking and at most its first
// kCaptionFileReadBytes; nullopt when it cannot be read or is anything else (a FIFO, a
// device, a directory).
std::optional<QString> readCaptionFile(const QString& path);

}  // namespace varendal
