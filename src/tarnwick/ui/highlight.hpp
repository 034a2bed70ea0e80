#pragma once
// Syntax colouring of a source tab: the highlight tokenizer's spans painted
// as foreground colours into the view, Verilog sources up to 1 MiB only and
// only while "source"."highlight" is on. The first file coloured in the
// process is a probe: a colour set on its first span must read back
// unchanged, else the view shows plain text for the rest of the process.
#include <cstdint>
#include <string>
#include <string_view>

class QColor;
class QPlainTextEdit;

namespace tarn::app {
class App;
}

namespace tarn::ui {

class TextMap;

// -1 before the probe, 0 when the view keeps no colours, 1 when it does.
// UI thread only; moves once per process.
extern int richTextState;
// The colour the probe found on text not coloured yet (0x00BBGGRR).
extern std::uint32_t plainTextColor;

// Texts longer than this many bytes are shown plain.
inline constexpr std::size_t kMaxColourBytes = std::size_t{1} << 20;

// Paints the spans of `text` (the text the view has just been given) into
// the view; true when it coloured.
bool highlightCode(app::App& app, QPlainTextEdit* view, const std::string& path, const TextMap& text);

// 0x00BBGGRR and Qt's colours.
QColor toQColor(std::uint32_t bgr);
std::uint32_t toBgr(const QColor& c);

}  // namespace tarn::ui
