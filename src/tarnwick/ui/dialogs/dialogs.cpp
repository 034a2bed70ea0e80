// The main window's dialogs: made once, shown modally, or applied unseen in
// the GUI self-test.
#include "tarnwick/ui/dialogs/dialogs.hpp"

#include <QDialog>
#include <QFontInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QWidget>

#include <algorithm>

#include "tarnwick/app/app.hpp"
#include "tarnwick/app/process.hpp"
#include "tarnwick/ui/dialogs/diff_form.hpp"
#include "tarnwick/ui/dialogs/parts.hpp"
#include "tarnwick/ui/dialogs/settings_form.hpp"
#include "tarnwick/ui/dialogs/toolchains_form.hpp"

namespace tarn::ui {

void applyUIFont(QWidget* w, const std::string& name, long long size) {
  if (w == nullptr || name.empty()) return;
  QFont f = w->font();
  f.setFamily(QString::fromStdString(name));
  if (size >= 1 && size <= 200) f.setPointSize(static_cast<int>(size));
  w->setFont(f);
}

Dialogs::Dialogs(app::App& app, QWidget* owner, ExecDialog exec)
    : app_(app), owner_(owner), exec_(exec ? std::move(exec) : ExecDialog([](QDialog& d) { return d.exec(); })) {}

Dialogs::~Dialogs() {
  // Without an owner nothing else frees them.
  if (owner_ == nullptr) {
    delete settings_;
    delete toolchains_;
    delete diff_;
  }
}

void Dialogs::giveFont(QDialog* d) const {
  const auto cfg = app_.cfg();
  applyUIFont(d, cfg->UI.FontName, cfg->UI.FontSize);
  // The size the dialog was made with is for the default 9 pt; a larger
  // font gets a larger dialog, never smaller than its layout needs and
  // never beyond the screen. A size the user dragged stays while the font
  // does.
  const char* const kBase = "tarnBaseSize";
  const char* const kSizedFor = "tarnSizedFor";
  if (!d->property(kBase).isValid()) d->setProperty(kBase, d->size());
  const qreal points = QFontInfo(d->font()).pointSizeF();
  if (d->property(kSizedFor).isValid() && d->property(kSizedFor).toReal() == points) return;
  d->setProperty(kSizedFor, points);
  const qreal scale = std::max(1.0, points / 9.0);
  QSize size = (QSizeF(d->property(kBase).toSize()) * scale).toSize();
  const QScreen* screen = owner_ != nullptr ? owner_->screen() : QGuiApplication::primaryScreen();
  if (screen != nullptr) size = size.boundedTo(screen->availableGeometry().size());
  layOutUnshown(d);
  d->resize(size.expandedTo(d->minimumSizeHint()));
}

TSettingsForm& Dialogs::settings() {
  if (settings_ == nullptr) {
    settings_ = new TSettingsForm(app_, owner_);
  }
  // At every showing: Settings may have changed the font since.
  giveFont(settings_);
  return *settings_;
}

TToolchainsForm& Dialogs::toolchains() {
  if (toolchains_ == nullptr) {
    toolchains_ = new TToolchainsForm(app_, owner_);
    toolchains_->setExec(exec_);
  }
  giveFont(toolchains_);
  return *toolchains_;
}

TDiffForm& Dialogs::diff() {
  if (diff_ == nullptr) {
    diff_ = new TDiffForm(owner_);
  }
  giveFont(diff_);
  return *diff_;
}

bool Dialogs::showSettings() {
  TSettingsForm& f = settings();
  f.load();
  if (app::smokeAutoConfirm) {
    // Never shown, yet laid out at its size, so what the self-test reads
    // of its controls' geometry is where they would be.
    layOutUnshown(&f);
    if (f.apply()) return true;
    app_.log("Settings", "not applied: " + f.status->text().toStdString());
    return false;
  }
  return exec_(f) == QDialog::Accepted;
}

bool Dialogs::showToolchains() {
  TToolchainsForm& f = toolchains();
  f.load();
  if (app::guiSelfTest) f.logGeometry();
  if (app::smokeAutoConfirm) {
    if (f.apply()) return true;
    app_.log("Toolchain", "not applied: " + f.status->text().toStdString());
    return false;
  }
  return exec_(f) == QDialog::Accepted;
}

bool Dialogs::showDiff(const std::string& info, const format::FileResult& result) {
  TDiffForm& f = diff();
  f.fill(info, result);
  return exec_(f) == QDialog::Accepted;
}

void Dialogs::settingsFromMenu() {
  if (!showSettings()) return;
  if (settings_->saved()) {
    app_.log("Settings", "settings saved");
  } else {
    app_.log("Settings", "settings applied, but the configuration file was not written: they hold only until "
                         "the program ends");
  }
}

void Dialogs::toolchainsFromMenu() {
  if (!showToolchains()) return;
  if (toolchains_->saved()) {
    app_.log("Toolchain", "toolchain paths applied");
  } else {
    app_.log("Toolchain", "toolchain paths applied, but the configuration file was not written: they hold only "
                          "until the program ends");
  }
}

}  // namespace tarn::ui
