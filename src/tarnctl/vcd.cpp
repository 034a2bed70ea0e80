// tarnctl vcd: the entry, argument handling, the helpers every subcommand
// shares, and the info and signals subcommands. The waveform is always read
// through the streaming reader of module vcd; this command reads no
// configuration and starts no tool.
#include <charconv>
#include <filesystem>
#include <set>
#include <system_error>

#include <fmt/format.h>

#include "core/platform/platform.hpp"
#include "core/textutil/textutil.hpp"
#include "tarnctl/commands.hpp"
#include "tarnctl/run.hpp"
#include "tarnctl/text.hpp"
#include "tarnctl/vcd_cmd.hpp"

namespace tarn::ctl {

namespace {

// Parses the vcd command line into a lowercased subcommand and an absolute waveform path. It
// dispatches to one of five subcommands and implements info and signals, together with helpers
// shared with dump, stats and check. cmdVCD runs a subcommand only when vcdArgs left its code at
// zero, which the usage and missing-file cases do not. The shared helpers turn tick counts into
// text through the file's timescale, parse tick options, and render bit strings as bin, dec or
// hex. They also list matching variables by starting an extraction and cutting it short with a
// sentinel error. Text reports end through textReportDone, so a failed write of the output becomes
// kExitTool.
bool isAllDigits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

// This is a 128-bit integer, and __extension__ keeps pedantic builds from warning about it. It
// holds a tick count times a timescale magnitude, which can exceed int64.
__extension__ typedef __int128 int128;

std::string int128Text(int128 v) {
  if (v == 0) return "0";
  bool neg = v < 0;
  // Digits of the magnitude, taken from the negative side so the most negative
  // value needs no special case.
  std::string digits;
  // For v = -123 the loop starts at n = -123: q = -12 and the digit is -120 - (-123) = 3. Then n =
  // -12 gives 2 and n = -1 gives 1, so the digits come out least significant first.
  int128 n = neg ? v : -v;
  while (n != 0) {
    int128 q = n / 10;
    digits += static_cast<char>('0' + static_cast<int>(q * 10 - n));
    n = q;
  }
  if (neg) digits += '-';
  // The digits and the sign were appended in reverse, so reversing them gives -123.
  return std::string(digits.rbegin(), digits.rend());
}

// The value of a bit string over 0 and 1 when it fits in 64 bits.
std::optional<uint64_t> bitsValue(std::string_view bits) {
  // Empty input, or any character other than 0 or 1, gives no value. Leading zeros are skipped, so
  // they don't count toward the 64-bit limit: 70 zeros followed by 101 still gives 5, while 65
  // significant bits give none. A string of only zeros gives 0.
  if (bits.empty()) return std::nullopt;
  uint64_t v = 0;
  int significant = 0;
  for (char c : bits) {
    if (c != '0' && c != '1') return std::nullopt;
    if (significant == 0 && c == '0') continue;
    if (++significant > 64) return std::nullopt;
    v = (v << 1) | static_cast<uint64_t>(c == '1');
  }
  return v;
}

size_t countScopes(const std::vector<vcd::Var>& vars) {
  std::set<std::string_view> scopes;
  for (const auto& v : vars) {
    auto dot = v.Path.rfind('.');
    // A path with no dot, or whose last dot is its first character, has no enclosing scope and is
    // not counted. For example a.b.c counts scope a.b, and the set collapses duplicates.
    if (dot == std::string::npos || dot == 0) continue;
    scopes.insert(std::string_view(v.Path).substr(0, dot));
  }
  return scopes.size();
}

}  // namespace

// ---- Shared helpers -----------------------------------------------------------------

const Error& errStop() {
  // There is one shared instance, so every check compares against the same text and error code.
  static const Error stop("stop", std::make_error_code(std::errc::operation_canceled));
  return stop;
}

// Both the cancellation code and the text must match, so any other operation_canceled error from
// the reader is still reported as a failure.
bool isStop(const Error& e) { return e.is(std::errc::operation_canceled) && e.text() == "stop"; }

VcdArgs vcdArgs(Run& r, const Options& o) {
  VcdArgs a;
  if (o.args.empty()) {
    a.code = usageError(r, fmt::format("needs a subcommand: {}", kVcdSubcommands));
    return a;
  }
  a.sub = textutil::ToLowerASCII(o.args[0]);
  bool known = false;
  for (std::string_view s : {"info", "signals", "dump", "stats", "check"}) known = known || a.sub == s;
  if (!known) {
    a.code = usageError(r, fmt::format("unknown subcommand {} (have: {})", textutil::Quote(a.sub), kVcdSubcommands));
    return a;
  }
  if (o.args.size() < 2) {
    r.errf("tarnctl vcd {}: needs a waveform file\n", a.sub);
    a.code = kExitUsage;
    return a;
  }
  std::error_code ec;
  fs::path given(o.args[1]);
  // If absolute() fails, the path is used as given. Otherwise it is normalized and a trailing
  // separator is dropped, so logs/run.vcd/ ends as the absolute logs/run.vcd. A root path keeps
  // its form.
  fs::path abs = fs::absolute(given, ec);
  if (ec) {
    abs = given;
  } else {
    abs = abs.lexically_normal();
    if (!abs.has_filename() && abs != abs.root_path()) abs = abs.parent_path();
  }
  a.path = abs.string();
  // A missing file sets kExitTool but the path is still filled in. cmdVCD returns at once on any
  // nonzero code.
  if (!platform::fileExists(abs)) {
    r.errf("tarnctl vcd {}: {} does not exist\n", a.sub, a.path);
    a.code = kExitTool;
  }
  return a;
}

std::optional<vcd::Header> probe(Run& r, const std::string& path) {
  auto h = vcd::Probe(path);
  if (!h) {
    r.errf("tarnctl vcd: {}\n", h.error().text());
    return std::nullopt;
  }
  return std::move(*h);
}

int textReportDone(Run& r, std::string_view sub, int code) {
  r.flush();
  // Flushing first lets takeOutError see a failed write of the report. That failure then replaces
  // the subcommand's own code with kExitTool.
  if (auto e = r.takeOutError()) {
    r.errf("tarnctl vcd {}: cannot write the report: {}\n", sub, e->text());
    return kExitTool;
  }
  return code;
}

std::string tickText(const vcd::Header& h, int64_t ticks) {
  if (!h.Timescale.known()) return fmt::format("{} ticks", ticks);
  // The tick count is widened to 128 bits before the multiplication so a large count times the
  // magnitude cannot overflow. For example, 250 ticks at magnitude 10 with unit ns give 2500ns.
  return int128Text(static_cast<int128>(ticks) * h.Timescale.Magnitude) + h.Timescale.Unit;
}

Expected<int64_t> parseTick(const vcd::Header& h, std::string_view text, std::string_view option) {
  std::string_view v = textutil::TrimSpace(text);
  // Empty or blank text gives 0, which vcdCheck treats as no limit.
  if (v.empty()) return 0;
  if (isAllDigits(v)) {
    int64_t n = 0;
    auto [ptr, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
    // Digits that overflow int64 make from_chars fail, and the text is then reported as not a tick
    // count.
    if (ec != std::errc() || ptr != v.data() + v.size())
      return failf("{}: {} is not a tick count", option, textutil::Quote(v));
    return n;
  }
  // Anything else, such as a time with a unit, is converted through the file's timescale, and the
  // option name is prefixed to any error from that conversion.
  if (h.Timescale.known()) {
    auto t = h.Timescale.Ticks(v);
    if (!t) return fail(t.error().wrap(option));
    return *t;
  }
  return failf("{}: the file declares no timescale, so {} cannot be converted; use a tick count", option,
               textutil::Quote(v));
}

Expected<Selection> selectedVars(const std::string& path, const std::vector<std::string>& patterns) {
  // The callback answers every call with the stop sentinel. Only errors other than that sentinel
  // are returned, so the selection and the unmatched patterns are kept.
  auto ex = vcd::Extract(path, patterns, 0, 0,
                         [](int64_t, std::string_view, std::string_view, std::string_view) -> Expected<> {
                           return fail(errStop());
                         });
  if (ex.error && !isStop(*ex.error)) return fail(std::move(*ex.error));
  return Selection{std::move(ex.result.Selected), std::move(ex.result.Unmatched)};
}

std::string transitionValue(std::string_view value, int width, std::string_view spelling) {
  // With no spelling or "vcd", the file's own text is returned. That text is also the fallback for
  // x or z bits, a failed ValueBits, more than 64 significant bits, or an unknown spelling. For
  // example, bits 1010 give hA as hex and 10 as dec.
  if (spelling.empty() || spelling == "vcd") return std::string(value);
  auto bits = vcd::ValueBits(value, width);
  if (!bits || bits->find_first_of("xz") != std::string::npos) return std::string(value);
  if (spelling == "bin") return *bits;
  auto n = bitsValue(*bits);
  if (!n) return std::string(value);
  if (spelling == "dec") return fmt::format("{}", *n);
  if (spelling == "hex") return fmt::format("h{:X}", *n);
  return std::string(value);
}

// Returns empty when the bits exceed 64 significant bits or the base is not b, d, h or o. Base b
// returns the bits unchanged, leading zeros included.
std::string formatBits(std::string_view bits, std::string_view base) {
  auto n = bitsValue(bits);
  if (!n) return "";
  if (base == "b") return std::string(bits);
  if (base == "d") return fmt::format("{}", *n);
  if (base == "h") return fmt::format("h{:X}", *n);
  if (base == "o") return fmt::format("{:o}", *n);
  return "";
}

// ---- info -----------------------------------------------------------------------------

int vcdInfo(Run& r, const Options& o, const std::string& path) {
  auto h = probe(r, path);
  if (!h) return kExitTool;
  std::error_code ec;
  auto size = fs::file_size(path, ec);
  // A size that cannot be read is reported as 0 bytes instead of failing the command.
  int64_t bytes = ec ? 0 : static_cast<int64_t>(size);
  std::string date = orDash(h->Date), version = orDash(h->Version);
  std::string timescale = h->Timescale.String(), timescaleText = orDash(h->TimescaleText);
  // The text report shows the file's own texts with control bytes escaped
  // (the JSON writer escapes them by itself).
  auto shown = [&](const std::string& t) { return r.json() ? t : vcd::Printable(t); };
  date = shown(date);
  version = shown(version);
  timescaleText = shown(timescaleText);
  size_t scopes = countScopes(h->Vars);
  // --scan costs one more full pass through Extract, with no patterns and no callback. Without it,
  // the change count and the last time stay 0.
  bool scanned = o.has("--scan");
  int64_t samples = 0, lastTime = 0;
  if (scanned) {
    auto ex = vcd::Extract(path, {}, 0, 0, nullptr);
    if (ex.error) {
      r.errf("tarnctl vcd info: {}\n", ex.error->text());
      return kExitTool;
    }
    samples = ex.result.Changes;
    lastTime = ex.result.LastTime;
  }
  if (r.json()) {
    Json j = r.envelope(true, kExitOK);
    j["file"] = path;
    j["bytes"] = bytes;
    j["date"] = date;
    // The envelope's "version" is the program's; the file's own $version
    // goes under a key of its own so that no key appears twice.
    j["vcdVersion"] = version;
    j["timescale"] = timescale;
    j["timescaleText"] = timescaleText;
    j["variables"] = h->Vars.size();
    j["scopes"] = scopes;
    // Zero values are left out, so without --scan neither key appears.
    if (lastTime != 0) j["lastTime"] = lastTime;
    if (samples != 0) j["samples"] = samples;
    j["scanned"] = scanned;
    return encodeOrTool(r.emitJSON(j), kExitOK);
  }
  r.logf("file      : {} ({} bytes)", vcd::Printable(path), bytes);
  r.logf("date      : {}", date);
  r.logf("version   : {}", version);
  r.logf("timescale : {} ({})", timescale, timescaleText);
  r.logf("variables : {} in {} scope(s)", h->Vars.size(), scopes);
  if (scanned) {
    r.logf("changes   : {}", samples);
    r.logf("last time : {} ({})", lastTime, tickText(*h, lastTime));
  } else {
    r.logf("note      : --scan counts the changes and reports the last time");
  }
  return textReportDone(r, "info", kExitOK);
}

// ---- signals --------------------------------------------------------------------------

int vcdSignals(Run& r, const Options& o, const std::string& path) {
  auto sel = selectedVars(path, o.list("--filter"));
  if (!sel) {
    r.errf("tarnctl vcd signals: {}\n", sel.error().text());
    return kExitTool;
  }
  // Any filter that matched no signal makes the result kExitFindings, though the matched signals
  // are still listed.
  int code = sel->unmatched.empty() ? kExitOK : kExitFindings;
  if (r.json()) {
    Json j = r.envelope(code == kExitOK, code);
    j["file"] = path;
    j["count"] = sel->selected.size();
    if (!sel->unmatched.empty()) j["unmatched"] = sel->unmatched;
    Json list = nullptr;
    for (const auto& v : sel->selected) {
      Json one = Json::object();
      one["path"] = v.Path;
      one["name"] = v.Name;
      one["type"] = v.Type;
      one["width"] = v.Width;
      one["msb"] = v.Msb;
      one["lsb"] = v.Lsb;
      one["id"] = v.ID;
      list.push_back(std::move(one));
    }
    j["signals"] = std::move(list);
    return encodeOrTool(r.emitJSON(j), code);
  }
  for (const auto& v : sel->selected)
    r.logf("{:<44} {:<10} w={:<4} [{}:{}]", vcd::Printable(v.Path), vcd::Printable(v.Type), v.Width, v.Msb, v.Lsb);
  r.logf("{} signal(s)", sel->selected.size());
  for (const auto& p : sel->unmatched) r.errf("tarnctl vcd signals: no signal matches {}\n", textutil::Quote(p));
  return textReportDone(r, "signals", code);
}

// ---- Entry ----------------------------------------------------------------------------

int cmdVCD(Run& r, const Options& o) {
  auto a = vcdArgs(r, o);
  if (a.code != 0) return a.code;
  if (a.sub == "info") return vcdInfo(r, o, a.path);
  if (a.sub == "signals") return vcdSignals(r, o, a.path);
  if (a.sub == "dump") return vcdDump(r, o, a.path);
  if (a.sub == "stats") return vcdStats(r, o, a.path);
  // vcdArgs accepts only five names, so anything reaching this line is check.
  return vcdCheck(r, o, a.path);
}

}  // namespace tarn::ctl
