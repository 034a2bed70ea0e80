/*
 * Reads one command's arguments into an Options record and answers lookups on it. parseOptions
 * walks the arguments once: "--" ends option parsing, any argument longer than one character that
 * starts with '-' must name an option of the command or a common one, and everything else becomes
 * positional. Each use of an option appends to that name's value list, so str and intValue see the
 * last value and list sees all of them.
 */
#include "tarnctl/options.hpp"

#include "core/textutil/textutil.hpp"
#include "tarnctl/cli.hpp"
#include "tarnctl/text.hpp"

namespace tarn::ctl {

bool Options::has(std::string_view name) const { return values.find(name) != values.end(); }

std::string Options::str(std::string_view name) const {
  auto it = values.find(name);
  // A value given as "--dir=" is stored as "" and comes back as "", so has() and str() together
  // tell an empty value from no option.
  if (it == values.end() || it->second.empty()) return {};
  return it->second.back();
}

std::vector<std::string> Options::list(std::string_view name) const {
  std::vector<std::string> out;
  auto it = values.find(name);
  if (it == values.end()) return out;
  for (const auto& v : it->second) {
    std::string_view rest = v;
    while (true) {
      // Trace of "a,,b": the comma at 1 gives "a"; the rest ",b" gives "" (dropped); the rest "b"
      // has no comma, substr(0, npos) takes it whole, and the loop ends.
      auto comma = rest.find(',');
      auto item = textutil::TrimSpace(rest.substr(0, comma));
      if (!item.empty()) out.emplace_back(item);
      if (comma == std::string_view::npos) break;
      rest.remove_prefix(comma + 1);
    }
  }
  return out;
}

Expected<int64_t> Options::intValue(std::string_view name, int64_t def) const {
  // The has() check comes first so an absent option gives `def`; a blank value such as " " trims
  // to empty and gives `def` as well.
  if (!has(name)) return def;
  std::string v(textutil::TrimSpace(str(name)));
  if (v.empty()) return def;
  auto n = textutil::ParseInt64(v);
  // The tests show that ParseInt64 rejects "1e3", "+-5" and values beyond 64 bits.
  if (!n) return failf("{} expects a number, got {}", name, textutil::Quote(v));
  return *n;
}

namespace {

// The command's own options are searched before the common ones, so a command option shadows a
// common one of the same name.
const OptionSpec* findSpec(const Command& cmd, std::string_view name) {
  for (const auto& o : cmd.options)
    if (o.name == name) return &o;
  for (const auto& o : commonOptions())
    if (o.name == name) return &o;
  return nullptr;
}

}  // namespace

Expected<Options> parseOptions(const Command& cmd, const std::vector<std::string>& args) {
  Options o;
  o.cmd = &cmd;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // Everything after "--" is positional, even arguments that look like options.
    if (a == "--") {
      o.args.insert(o.args.end(), args.begin() + static_cast<std::ptrdiff_t>(i) + 1, args.end());
      break;
    }
    // A lone "-" is too short to count as an option, so it stays positional.
    if (a.size() > 1 && a[0] == '-') {
      auto eq = a.find('=');
      // The name is the text before '='; without '=' substr(0, npos) takes the whole argument.
      std::string name = a.substr(0, eq);
      const OptionSpec* opt = findSpec(cmd, name);
      if (!opt) return failf("unknown option {}", name);
      if (opt->value) {
        if (eq != std::string::npos) {
          o.values[name].push_back(a.substr(eq + 1));
        } else if (i + 1 < args.size()) {
          // The next argument is consumed as the value whatever it looks like, even "--json".
          o.values[name].push_back(args[++i]);
        } else {
          return failf("{} needs a value", name);
        }
      } else {
        if (eq != std::string::npos) return failf("{} does not take a value", name);
        // A flag records "1" per use so has() finds it.
        o.values[name].push_back("1");
      }
      continue;
    }
    o.args.push_back(a);
  }
  return o;
}

}  // namespace tarn::ctl
