// The file browser in the left panel: the working folder's listing, the
// drive bar (hidden where the system has no drive letters), the listing
// modes, and the pop-up actions (show, edit, add, new file, new folder,
// delete). The working folder, the file list and every outside action belong
// to the App.
#include <QAction>
#include <QActionGroup>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <filesystem>

#include "core/platform/platform.hpp"
#include "core/textutil/textutil.hpp"
#include "core/tools/env.hpp"
#include "tarnwick/ui/main_form.hpp"
#include "tarnwick/ui/widgets.hpp"
#include "tarnwick/ui/paths.hpp"
#include "tarnwick/ui/qt_ui.hpp"

namespace tarn::ui {

namespace fs = std::filesystem;

namespace {

// A row keeps the entry's own name bytes (names need not be UTF-8, and the
// shown text may have lost bytes) and whether it is a folder.
constexpr int kNameRole = Qt::UserRole;
// The row kind, read back for selection, double-click and delete; the ".." row carries only this
// role and no name.
constexpr int kKindRole = Qt::UserRole + 1;
enum RowKind { RowParent = 0, RowFolder = 1, RowFile = 2 };

// The shown text is prefix plus name as converted by q, while kNameRole keeps the raw bytes, so
// paths are rebuilt from the bytes and never from the displayed text.
void addRow(QListWidget* list, const std::string& prefix, const std::string& name, RowKind kind) {
  auto* item = new QListWidgetItem(q(prefix + name), list);
  item->setData(kNameRole, QByteArray(name.data(), static_cast<qsizetype>(name.size())));
  item->setData(kKindRole, static_cast<int>(kind));
}

// The extensions a double-click adds to the file list, and the waveforms.
bool isListSource(const std::string& ext) {
  // An exact comparison; the double-click handler lowers the extension first, so ".SV" matches
  // too.
  for (const char* e : {".v", ".sv", ".vh", ".svh", ".f", ".svf", ".vpp"}) {
    if (ext == e) return true;
  }
  return false;
}

}  // namespace

// Builds the left panel top-down: drive bar with Refresh and the drive combo, the directory label,
// then the listing. populateDrives needs the bar and combo, and initPopupMenu needs DirList, so
// both run last.
void TMainForm::initFileBrowser() {
  auto* layout = new QVBoxLayout(LeftPanel);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);

  DriveBar = new QWidget(LeftPanel);
  DriveBar->setObjectName("DriveBar");
  // A fixed height, so the listing below takes all the remaining space.
  DriveBar->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  auto* bar = new QHBoxLayout(DriveBar);
  bar->setContentsMargins(4, 2, 4, 2);
  auto* refresh = new QPushButton("Refresh", DriveBar);
  refresh->setMinimumWidth(70);
  refresh->setToolTip("Reload the directory listing (F5)");
  connect(refresh, &QPushButton::clicked, this, [this] { onRefreshClick(); });
  bar->addWidget(refresh);
  DriveCombo = new QComboBox(DriveBar);
  DriveCombo->setObjectName("DriveCombo");
  DriveCombo->setMinimumWidth(120);
  DriveCombo->setToolTip("Drive (Windows only)");
  // activated is emitted only for a choice made by the user, so selecting the working folder's
  // drive from code does not change the folder.
  connect(DriveCombo, &QComboBox::activated, this, [this] { onDriveChange(); });
  bar->addWidget(DriveCombo);
  bar->addStretch(1);
  layout->addWidget(DriveBar);

  DirLabel = new ElidedLabel(LeftPanel);
  DirLabel->setObjectName("DirLabel");
  // The Ignored horizontal policy stops a long path from widening the panel; the elided label
  // shortens it instead.
  DirLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
  DirLabel->setContentsMargins(4, 0, 4, 0);
  DirLabel->setText(q("Directory: " + App().dir()));
  layout->addWidget(DirLabel);

  DirList = new QListWidget(LeftPanel);
  DirList->setObjectName("DirList");
  connect(DirList, &QListWidget::itemDoubleClicked, this, [this] { onDirListDblClick(); });
  layout->addWidget(DirList, 1);

  populateDrives();
  initPopupMenu();
}

void TMainForm::initPopupMenu() {
  popupMenu = new QMenu(this);
  popupMenu->setObjectName("popupMenu");
  connect(popupMenu->addAction("Refresh (F5)"), &QAction::triggered, this, [this] { onRefreshClick(); });
  popupMenu->addSeparator();
  // The group is exclusive, so checking one listing mode unchecks the other two.
  auto* group = new QActionGroup(popupMenu);
  auto addFilterItem = [&](const char* caption, app::browserFilter mode) {
    QAction* a = popupMenu->addAction(caption);
    a->setCheckable(true);
    group->addAction(a);
    // The mode is captured by value, so each action keeps its own.
    connect(a, &QAction::triggered, this, [this, mode] { setBrowserFilter(mode); });
    return a;
  };
  FilterHDLItem = addFilterItem("Verilog Files Only", app::browserFilter::Hdl);
  FilterAllItem = addFilterItem("All Files", app::browserFilter::All);
  FilterHiddenItem = addFilterItem("All Files (Including Hidden)", app::browserFilter::AllHidden);
  syncFilterMenu();
  popupMenu->addSeparator();
  connect(popupMenu->addAction("New File..."), &QAction::triggered, this, [this] { onNewFileClick(); });
  connect(popupMenu->addAction("New Folder..."), &QAction::triggered, this, [this] { onNewFolderClick(); });
  popupMenu->addSeparator();
  connect(popupMenu->addAction("Show in Source View"), &QAction::triggered, this, [this] { onBrowserShowInView(); });
  connect(popupMenu->addAction("Open in Editor"), &QAction::triggered, this, [this] { onBrowserOpenInEditor(); });
  connect(popupMenu->addAction("Add to File List"), &QAction::triggered, this, [this] { onBrowserAddFile(); });
  popupMenu->addSeparator();
  connect(popupMenu->addAction("Delete..."), &QAction::triggered, this, [this] { onDeleteFileClick(); });
  // Resynced before every showing, so the checks follow the configuration even when it changed
  // elsewhere.
  connect(popupMenu, &QMenu::aboutToShow, this, [this] { syncFilterMenu(); });

  DirList->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(DirList, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& at) { popupMenu->popup(DirList->viewport()->mapToGlobal(at)); });
}

// ---- Drives ------------------------------------------------------------------------

void TMainForm::populateDrives() {
  // Blocks the combo's signals while it is cleared and refilled, so no intermediate index triggers
  // a drive change.
  const QSignalBlocker block(DriveCombo);
  DriveCombo->clear();
  driveList_ = drives_();
  // No drives means a system without drive letters: the whole bar is hidden.
  if (driveList_.empty()) {
    DriveBar->hide();
    DriveCombo->setEnabled(false);
    return;
  }
  DriveBar->show();
  for (const auto& d : driveList_) DriveCombo->addItem(q(d));
  // Only the working folder's drive is selected, and none when it is on none.
  DriveCombo->setCurrentIndex(-1);
  DriveCombo->setEnabled(true);
  syncDriveSelection();
}

void TMainForm::syncDriveSelection() {
  if (DriveCombo == nullptr || driveList_.empty()) return;
  const int index = driveIndexFor(driveList_, App().dir());
  // The working folder is on no listed drive; the combo keeps what it showed.
  if (index < 0) return;
  const QSignalBlocker block(DriveCombo);
  DriveCombo->setCurrentIndex(index);
}

void TMainForm::onDriveChange() {
  const int index = DriveCombo->currentIndex();
  if (index < 0 || static_cast<std::size_t>(index) >= driveList_.size()) return;
  const std::string& drive = driveList_[static_cast<std::size_t>(index)];
  // Compared without case: choosing the drive that already holds the working folder does nothing,
  // so the folder is not reset to that drive's root.
  if (textutil::ToLowerASCII(drive) == textutil::ToLowerASCII(getDriveFromPath(App().dir()))) return;
  // Otherwise the working folder becomes the drive's root, e.g. "D:" gives "D:\".
  App().SetDir(drive + "\\");
}

// ---- Listing ------------------------------------------------------------------------

void TMainForm::refreshDirList() {
  // Nothing to refresh until initFileBrowser has built the list.
  if (DirList == nullptr) return;
  const std::string dir = App().dir();
  DirLabel->setText(q("Directory: " + dir));
  DirLabel->setToolTip(q(dir));
  // The same folder listed again (a job ended, F5) keeps the selected
  // entry and the scroll position; another folder starts at the top.
  QByteArray selectedName;
  int selectedKind = -1;
  int scrolledTo = 0;
  const bool sameFolder = dir == listedDir_;
  if (sameFolder) {
    if (const QListWidgetItem* item = DirList->currentItem(); item != nullptr && item->isSelected()) {
      // Both name and kind are kept, since a folder and a file may share a name.
      selectedName = item->data(kNameRole).toByteArray();
      selectedKind = item->data(kKindRole).toInt();
    }
    scrolledTo = DirList->verticalScrollBar()->value();
  }
  listedDir_ = dir;
  DirList->clear();
  // No ".." row at a file-system root.
  if (!isFileSystemRoot(dir)) {
    auto* up = new QListWidgetItem("..", DirList);
    up->setData(kKindRole, static_cast<int>(RowParent));
  }
  // The "." row stands for the working folder itself; browserSelection turns it into dir().
  addRow(DirList, "[D] ", ".", RowFolder);
  auto listing = app::browserEntries(dir, App().browserFilterMode());
  if (!listing) {
    // On a read error the listing keeps only the ".." and "." rows and the method returns after
    // logging.
    App().logf("Directory", "cannot read {}: {}", dir, listing.error().text());
    return;
  }
  // Folders first, then files, each in the order browserEntries gives them.
  for (const auto& name : listing->folders) addRow(DirList, "[D] ", name, RowFolder);
  for (const auto& name : listing->files) addRow(DirList, "[F] ", name, RowFile);
  if (selectedKind >= 0) {
    for (int i = 0; i < DirList->count(); ++i) {
      const QListWidgetItem* item = DirList->item(i);
      // A file "top.v" selected before F5 is selected again only while a file row of that name
      // still exists; otherwise no row is selected.
      if (item->data(kKindRole).toInt() == selectedKind && item->data(kNameRole).toByteArray() == selectedName) {
        DirList->setCurrentRow(i);
        break;
      }
    }
  }
  if (sameFolder) {
    // The scroll bar clamps the restored value when the new listing is shorter.
    DirList->verticalScrollBar()->setValue(scrolledTo);
  } else {
    DirList->scrollToTop();
  }
  syncDriveSelection();
  refreshStatus();
}

void TMainForm::onRefreshClick() {
  refreshAll();
  App().log("Refresh", "file list reloaded");
}

// Returns an empty selection when there is no list, no selected row, or the ".." row.
app::Window::BrowserSelection TMainForm::browserSelection() {
  BrowserSelection sel;
  if (DirList == nullptr) return sel;
  const QListWidgetItem* item = DirList->currentItem();
  if (item == nullptr || !item->isSelected()) return sel;
  const int kind = item->data(kKindRole).toInt();
  if (kind == RowParent) return sel;
  const QByteArray name = item->data(kNameRole).toByteArray();
  // The path is the working folder joined with the row's raw name bytes.
  const fs::path path = fs::path(App().dir()) / fs::path(std::string(name.constData(), static_cast<std::size_t>(name.size())));
  // The "." row yields the working folder itself rather than a path ending in ".".
  sel.path = name == "." ? App().dir() : path.string();
  sel.isFile = kind == RowFile;
  sel.isFolder = kind == RowFolder;
  return sel;
}

// ".." goes to the parent and a folder becomes the working folder; a file is added to the list,
// opened as a waveform or shown in the source view, by its extension.
void TMainForm::onDirListDblClick() {
  const QListWidgetItem* item = DirList->currentItem();
  if (item == nullptr) return;
  const int kind = item->data(kKindRole).toInt();
  if (kind == RowParent) {
    App().SetDir(parentFolder(App().dir()));
    return;
  }
  const BrowserSelection sel = browserSelection();
  if (sel.isFolder) {
    App().SetDir(sel.path);
    return;
  }
  if (!sel.isFile) return;
  // Lowered so ".SV" and ".V" are treated like ".sv" and ".v".
  const std::string ext = textutil::ToLowerASCII(fs::path(sel.path).extension().string());
  if (isListSource(ext)) {
    // The file list is redrawn only when AddFile reports the file as added.
    if (App().AddFile(sel.path)) refreshFileList();
  } else if (ext == ".vcd" || ext == ".fst") {
    App().OpenVCD(sel.path);
  } else {
    App().ShowInView(sel.path, 1, 0);
  }
}

void TMainForm::setBrowserFilter(app::browserFilter mode) {
  // Choosing the current mode only resyncs the checks: no configuration write, log entry or
  // relisting.
  if (mode == App().browserFilterMode()) {
    syncFilterMenu();
    return;
  }
  // The configuration stores the mode's string form.
  App().editCfg([&](config::Config& c) { c.Browser.Filter = std::string(app::String(mode)); });
  App().logf("Browser", "listing {}", app::describe(mode));
  syncFilterMenu();
  refreshDirList();
}

void TMainForm::syncFilterMenu() {
  const app::browserFilter mode = App().browserFilterMode();
  if (FilterHDLItem != nullptr) FilterHDLItem->setChecked(mode == app::browserFilter::Hdl);
  if (FilterAllItem != nullptr) FilterAllItem->setChecked(mode == app::browserFilter::All);
  if (FilterHiddenItem != nullptr) FilterHiddenItem->setChecked(mode == app::browserFilter::AllHidden);
}

// ---- Pop-up actions --------------------------------------------------------------------

std::optional<std::string> TMainForm::selectedBrowserFile() {
  // Folders, "." and ".." are refused with a message, as well as an empty selection.
  const BrowserSelection sel = browserSelection();
  if (!sel.isFile) {
    ui_->message("Select a file in the browser first.");
    return std::nullopt;
  }
  return sel.path;
}

void TMainForm::onBrowserShowInView() {
  if (auto file = selectedBrowserFile()) App().ShowInView(*file, 1, 0);
}

void TMainForm::onBrowserOpenInEditor() {
  if (auto file = selectedBrowserFile()) App().OpenInEditor(*file, 1);
}

void TMainForm::onBrowserAddFile() {
  auto file = selectedBrowserFile();
  if (!file) return;
  App().AddFile(*file);
  refreshFileList();
}

void TMainForm::onNewFileClick() {
  const std::string dir = App().dir();
  const auto name = ui_->askText("New File", "File name (created in " + dir + "):", "design.v");
  // A cancelled dialog or a blank name creates nothing.
  if (!name || textutil::TrimSpace(*name).empty()) return;
  const fs::path path = joinTypedName(dir, *name);
  if (tools::fileExists(path.string())) {
    ui_->message("Already exists:\n" + path.string());
    return;
  }
  const std::string fileName = path.filename().string();
  // Taken exclusively: a file that appeared meanwhile is never truncated.
  if (auto made = platform::createNewFile(path, newFileText(fileName, moduleNameFor(fileName))); !made) {
    ui_->message("Could not create the file:\n" + made.error().text());
    return;
  }
  App().logf("New file", "{}", path.string());
  // The new file also goes on the file list, and refreshAll redraws the browser and the list.
  App().AddFile(path.string());
  refreshAll();
}

void TMainForm::onNewFolderClick() {
  const std::string dir = App().dir();
  const auto name = ui_->askText("New Folder", "Folder name (created in " + dir + "):", "rtl");
  if (!name || textutil::TrimSpace(*name).empty()) return;
  const fs::path path = joinTypedName(dir, *name);
  if (auto made = platform::createDirectories(path); !made) {
    ui_->message("Could not create the folder:\n" + made.error().text());
    return;
  }
  App().logf("New folder", "{}", path.string());
  // Only the listing changes, so only it is refreshed.
  refreshDirList();
}

void TMainForm::onDeleteFileClick() {
  const BrowserSelection sel = browserSelection();
  if (!sel.isFile && !sel.isFolder) {
    ui_->message("Select a file or folder in the browser first.");
    return;
  }
  // Roots are refused before any question is asked.
  if (sel.isFolder && isFileSystemRoot(sel.path)) {
    ui_->message("A file-system root is never deleted:\n" + sel.path);
    return;
  }
  // Nothing is deleted unless the answer is Yes.
  if (!ui_->confirm(std::string("Delete this ") + (sel.isFolder ? "folder" : "file") + "?\n\n" + sel.path)) return;
  if (auto gone = App().DeleteEntry(sel.path, sel.isFolder); !gone) {
    ui_->message("Could not delete:\n" + gone.error().text());
    return;
  }
  refreshAll();
}

void TMainForm::onOpenDirClick() {
  const auto chosen = ui_->chooseFolder("Select the working directory", App().dir());
  // Only a non-empty answer naming an existing folder becomes the working folder; a cancelled
  // dialog changes nothing.
  if (chosen && !chosen->empty() && tools::dirExists(*chosen)) App().SetDir(*chosen);
}

}  // namespace tarn::ui
