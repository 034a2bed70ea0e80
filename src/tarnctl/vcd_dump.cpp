// tarnctl vcd dump: the value changes of chosen signals in a time window, as
// one JSON report, JSON lines, CSV or one text line per change. The streaming
// forms write each change as it is read; only the JSON form collects samples.
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <system_error>

#include <fmt/format.h>

#include "core/textutil/json.hpp"
#include "core/textutil/textutil.hpp"
#include "tarnctl/run.hpp"
#include "tarnctl/text.hpp"
#include "tarnctl/vcd_cmd.hpp"

namespace tarn::ctl {

namespace {

constexpr int64_t kDefaultMaxSamples = 200000;
constexpr size_t kCsvBuffer = 4096;

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

// Where the dump goes: the run's buffered standard output, or the --out file
// (written without a buffer of its own, so what was written before a failure
// stays in it).
class DumpOutput {
 public:
  DumpOutput(Run& r) : r_(r) {}

  Expected<> openFile(const std::string& path) {
    errno = 0;
    std::FILE* f = std::fopen(path.c_str(), "w+b");
    if (!f) return fail(systemError(errno ? errno : EIO));
    std::setvbuf(f, nullptr, _IONBF, 0);
    file_.reset(f);
    path_ = path;
    return {};
  }

  bool toFile() const { return file_ != nullptr; }

  // A failed write of standard output (a reader such as "head -1" that has
  // gone) ends the read at once, like a failed write of the file.
  Expected<> write(std::string_view s) {
    if (!file_) {
      r_.out(s);
      return stdoutState();
    }
    if (s.empty()) return {};
    errno = 0;
    if (std::fwrite(s.data(), 1, s.size(), file_.get()) != s.size())
      return fail(systemError(errno ? errno : EIO).wrap("write " + path_));
    return {};
  }

  // Writes out whatever the output still buffers (standard output only; the
  // file has no buffer).
  Expected<> flush() {
    if (file_) return {};
    r_.flush();
    return stdoutState();
  }

  void close() { file_.reset(); }

 private:
  Expected<> stdoutState() {
    if (auto e = r_.takeOutError()) return fail(e->wrap("write standard output"));
    return {};
  }

  Run& r_;
  std::unique_ptr<std::FILE, FileCloser> file_;
  std::string path_;
};

// One CSV field as RFC 4180 needs it: quoted when it holds a separator, a
// quote or a line break, or begins with white space.
void appendCsvField(std::string& out, std::string_view f) {
  bool quote = f == "\\.";
  if (!quote && !f.empty()) {
    quote = f.find_first_of(",\"\r\n") != std::string_view::npos || f[0] == ' ' || f[0] == '\t';
  }
  if (!quote) {
    out += f;
    return;
  }
  out += '"';
  for (char c : f) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
}

}  // namespace

int vcdDump(Run& r, const Options& o, const std::string& path) {
  // 1. Patterns.
  auto patterns = o.list("--signal");
  if (patterns.empty()) patterns = o.list("--filter");
  if (patterns.empty()) return usageError(r, "vcd dump needs --signal (a name or a glob; see 'tarnctl vcd signals')");
  // 2. Sample limit.
  auto maxv = o.intValue("--max", kDefaultMaxSamples);
  if (!maxv) return usageError(r, maxv.error());
  const int64_t limit = *maxv;
  const bool maxGiven = o.has("--max");
  // 3. Output form.
  std::string form = textutil::ToLowerASCII(o.str("--format"));
  if (form.empty()) form = "json";
  if (form != "json" && form != "jsonl" && form != "csv" && form != "transitions")
    return usageError(r, fmt::format("--format expects json, jsonl, csv or transitions, got {}", textutil::Quote(form)));
  // 4. Value spelling.
  std::string spelling = textutil::ToLowerASCII(textutil::TrimSpace(o.str("--values")));
  if (spelling.empty()) spelling = "vcd";
  // 5. Transitions: widths by path.
  std::map<std::string, int, std::less<>> widths;
  bool several = false;
  if (form == "transitions") {
    auto sel = selectedVars(path, patterns);
    if (!sel) {
      r.errf("tarnctl vcd dump: {}\n", sel.error().text());
      return kExitTool;
    }
    for (const auto& v : sel->selected) widths.emplace(v.Path, v.Width);
    if (spelling != "vcd" && spelling != "bin" && spelling != "dec" && spelling != "hex")
      return usageError(r, fmt::format("--values expects vcd, bin, dec or hex, got {}", textutil::Quote(spelling)));
    several = sel->selected.size() > 1;
  }
  // 6. Header.
  auto h = probe(r, path);
  if (!h) return kExitTool;
  // 7. Window.
  auto from = parseTick(*h, o.str("--from"), "--from");
  if (!from) return usageError(r, from.error());
  auto to = parseTick(*h, o.str("--to"), "--to");
  if (!to) return usageError(r, to.error());
  // 8. Output. Writing over the file being read would destroy it before a
  // single change is read, whatever name or link leads to it.
  DumpOutput out(r);
  std::string outPath(textutil::TrimSpace(o.str("--out")));
  if (!outPath.empty()) {
    std::error_code ec;
    fs::path p = fs::absolute(fs::path(outPath), ec);
    if (!ec) outPath = p.lexically_normal().string();
    if (fs::exists(outPath, ec) && fs::equivalent(outPath, path, ec) && !ec)
      return usageError(r, fmt::format("--out {} is the waveform file being read; choose another file", outPath));
    if (auto opened = out.openFile(outPath); !opened) {
      r.errf("tarnctl vcd dump: cannot write {}: {}\n", outPath, opened.error().text());
      return kExitTool;
    }
  }
  // 9. CSV header.
  std::string csv;
  auto csvFlush = [&]() -> Expected<> {
    auto w = out.write(csv);
    csv.clear();
    return w;
  };
  if (form == "csv") csv = "time,signal,value\n";

  // 10. The read.
  int64_t written = 0;
  bool truncated = false;
  Json samples = nullptr;
  std::string line;
  const bool isJson = form == "json", isJsonl = form == "jsonl", isCsv = form == "csv";
  auto handler = [&](int64_t t, std::string_view, std::string_view sig, std::string_view v) -> Expected<> {
    if (limit > 0 && written >= limit) {
      truncated = true;
      return fail(errStop());
    }
    ++written;
    if (isJson) {
      Json s = Json::object();
      s["time"] = t;
      s["signal"] = sig;
      s["value"] = v;
      samples.push_back(std::move(s));
      return {};
    }
    line.clear();
    if (isJsonl) {
      line += "{\"time\":";
      line += fmt::format_int(t).str();
      line += ",\"signal\":";
      textutil::AppendJsonString(line, sig, false);
      line += ",\"value\":";
      textutil::AppendJsonString(line, v, false);
      line += "}\n";
      return out.write(line);
    }
    if (isCsv) {
      csv += fmt::format_int(t).str();
      csv += ',';
      appendCsvField(csv, sig);
      csv += ',';
      appendCsvField(csv, v);
      csv += '\n';
      if (out.toFile() && csv.size() < kCsvBuffer) return {};
      return csvFlush();
    }
    // Lines for people: the file's texts with control bytes escaped.
    auto it = widths.find(sig);
    std::string val = vcd::Printable(transitionValue(v, it == widths.end() ? 0 : it->second, spelling));
    if (several) {
      line = fmt::format("{} {} = {}\n", tickText(*h, t), vcd::Printable(sig), val);
    } else {
      line = fmt::format("{} {}\n", tickText(*h, t), val);
    }
    return out.write(line);
  };
  auto ex = vcd::Extract(path, patterns, *from, *to, handler);
  // 11. Read failures.
  if (ex.error && !isStop(*ex.error)) {
    if (isCsv && out.toFile()) (void)csvFlush();  // keep the records read so far
    out.close();
    r.errf("tarnctl vcd dump: {}\n", ex.error->text());
    return kExitTool;
  }
  // 12. CSV flush.
  if (isCsv) {
    auto f = csvFlush();
    if (f) f = out.flush();
    if (!f) {
      r.errf("tarnctl vcd dump: cannot write the CSV: {}\n", f.error().text());
      return kExitTool;
    }
  }
  // 13. Exit code.
  const auto& unmatched = ex.result.Unmatched;
  int code = (!unmatched.empty() || (truncated && !maxGiven)) ? kExitFindings : kExitOK;
  // 14. The JSON report.
  if (isJson) {
    Json j = r.envelope(code == kExitOK, code);
    j["file"] = path;
    j["timescale"] = h->Timescale.String();
    if (*from != 0) j["from"] = *from;
    if (*to != 0) j["to"] = *to;
    j["count"] = written;
    if (truncated) j["truncated"] = true;
    if (!unmatched.empty()) j["unmatched"] = unmatched;
    j["samples"] = std::move(samples);
    if (!out.toFile()) {
      if (auto e = r.emitJSON(j)) return encodeOrTool(e, code);
    } else {
      auto text = jsonIndent(j);
      Expected<> w = text ? out.write(*text) : Expected<>(fail(text.error()));
      if (!w) return encodeOrTool(w.error(), code);
    }
  }
  out.close();
  // 15-18. Messages.
  if (!isJson && outPath.empty() && !r.quiet()) {
    std::string ts = h->Timescale.known() ? " (timescale " + h->Timescale.String() + ")" : "";
    r.errf("tarnctl vcd dump: {} sample(s) written to stdout{}\n", written, ts);
  }
  for (const auto& p : unmatched) r.errf("tarnctl vcd dump: no signal matches {}\n", textutil::Quote(p));
  if (!outPath.empty()) r.errf("tarnctl vcd dump: {} sample(s) written to {}\n", written, outPath);
  if (truncated) {
    if (maxGiven) {
      r.errf("tarnctl vcd dump: stopped at --max {} samples (truncated=true in the report)\n", limit);
    } else {
      r.errf("tarnctl vcd dump: stopped at the default limit of {} samples; raise --max or narrow the window, "
             "the data is incomplete\n",
             limit);
    }
  }
  return code;
}

}  // namespace tarn::ctl
