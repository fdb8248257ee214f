#include "ui/demo/headless_run.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QEvent>
#include <QInputDialog>
#include <QMessageBox>
#include <QRegularExpression>
#include <QTimer>
#include <cstdio>

#include "app/platform_shell.h"
#include "app/profiles.h"
#include "app/real_components.h"
#include "ui/program.h"
#include "ui/qt_text.h"

namespace qelvo::ui::demo {
namespace {

// Follows the run through the windows' change events: prints each status text, the last
// figures of each download and every box with the answer given, and saves screenshots.
// The events come from the installer itself, so no step is missed however short it is;
// boxes wait for their answer, so a timer finds them.
class TOperator {
 public:
  TOperator(TProgram& program, const THeadlessOptions& options) : program_(program), options_(options) {
    timer_.setInterval(20);
    QObject::connect(&timer_, &QTimer::timeout, [this] { AnswerBox(); });
    program_.frmStatus.OnViewChanged = [this] { StatusChanged(); };
    program_.frmPrincipalQelvoOneInstall.OnViewChanged = [this] { ProgressChanged(); };
  }
  ~TOperator() {
    program_.frmStatus.OnViewChanged = nullptr;
    program_.frmPrincipalQelvoOneInstall.OnViewChanged = nullptr;
  }

  void Run() {
    auto& main = program_.frmPrincipalQelvoOneInstall;
    const char* caption = app::Profiles()[static_cast<size_t>(options_.Profile)].Caption;
    Say(std::string("selecting profile ") + std::to_string(options_.Profile) + " \"" + caption + "\"");
    main.rgProdutosItems->button(options_.Profile)->click();
    QApplication::processEvents();
    Shot("main-window", &main);
    Say("clicking \"Baixar e Instalar\"");
    timer_.start();
    main.cxButton1->click();
    timer_.stop();
    EndDownload();
    QApplication::processEvents();
    Shot("end", &main);
    Say(errors_ == 0 ? "the install run ended" : "the install run ended with an error box");
  }
  int Errors() const { return errors_; }

 private:
  void Say(const std::string& text) {
    std::printf("run-demo: %s\n", text.c_str());
    std::fflush(stdout);
  }

  void Shot(const std::string& what, QWidget* w) {
    QString name = Q(what).replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9]+")), QStringLiteral("-"));
    while (name.endsWith(QLatin1Char('-'))) name.chop(1);
    const QString file = QDir(Q(options_.ScreensFolder))
                             .filePath(QString::asprintf("%s%02d-", options_.ShotPrefix.c_str(), ++shots_) + name +
                                       QStringLiteral(".png"));
    if (w->grab().save(file)) Say("  screenshot " + S(file));
  }

  void StatusChanged() {
    auto& status = program_.frmStatus;
    const std::string message = status.isVisible() ? S(status.lblStatus->text()) : std::string();
    if (message == lastStatus_) return;
    EndDownload();
    // "Aguarde" opens the run; every other text announces a download.
    download_ = message == "Aguarde" ? std::string() : message;
    if (!message.empty()) Say("status window: " + message);
    lastStatus_ = message;
  }

  void ProgressChanged() {
    auto& main = program_.frmPrincipalQelvoOneInstall;
    if (download_.empty()) return;
    const std::string figures = S(main.lConnectionInfo->text());
    if (figures != figures_) {
      figures_ = figures;
      figuresMoved_ = true;
    }
    const auto& bar = *main.ProgressBar1;
    if (!photographed_ && figuresMoved_ && bar.maximum() > 0 && 10LL * bar.value() >= 3LL * bar.maximum()) {
      // One picture per download, once it is well under way.
      photographed_ = true;
      QApplication::processEvents();
      Shot("download " + download_, &main);
      Shot("status window", &program_.frmStatus);
    }
  }

  // The figures as they stand when the status window leaves a download's text are that
  // download's last ones. A step whose package was kept (the operator said No) moved
  // nothing and prints nothing more.
  void EndDownload() {
    if (!download_.empty() && figuresMoved_) {
      if (program_.frmPrincipalQelvoOneInstall.ProgressBar1->value() > 0)
        Say("  downloaded: " + figures_ + BarPercent());
      else Say("  nothing received: " + figures_);
    }
    download_.clear();
    figuresMoved_ = false;
    photographed_ = false;
  }

  std::string BarPercent() const {
    const auto& bar = *program_.frmPrincipalQelvoOneInstall.ProgressBar1;
    const int percent = bar.maximum() > 0 ? static_cast<int>(100LL * bar.value() / bar.maximum()) : 0;
    return " (bar at " + std::to_string(percent) + "%)";
  }

  void AnswerBox() {
    QWidget* top = QApplication::activeModalWidget();
    if (!top || !top->isVisible()) return;
    if (auto* box = qobject_cast<QMessageBox*>(top)) {
      const std::string text = S(box->text());
      Shot("box", box);
      if (box->standardButtons() & QMessageBox::Yes) {
        // Packages already in temp are kept, as a second run of the demo expects.
        Say("box: " + text + " -> Não");
        box->button(QMessageBox::No)->click();
        return;
      }
      if (box->icon() == QMessageBox::Critical) ++errors_;
      Say(std::string(box->icon() == QMessageBox::Critical ? "error box: " : "box: ") + text + " -> OK");
      box->button(QMessageBox::Ok)->click();
      return;
    }
    if (auto* input = qobject_cast<QInputDialog*>(top)) {
      Shot("input-box", input);
      // The names to type, in order; then Cancel ends the layout loop.
      const bool answered = typed_ < options_.Layouts.size();
      const std::string name = answered ? options_.Layouts[typed_++] : std::string();
      Say("input box \"" + S(input->labelText()) + "\" -> " + (answered ? "\"" + name + "\"" : "Cancelar"));
      if (answered) {
        input->setTextValue(Q(name));
        input->accept();
      } else {
        input->reject();
      }
    }
  }

  TProgram& program_;
  const THeadlessOptions& options_;
  QTimer timer_;
  std::string lastStatus_;
  std::string download_;  // status text of the download under way
  std::string figures_;   // the figures label as the last change left it
  bool figuresMoved_ = false;
  bool photographed_ = false;
  size_t typed_ = 0;
  int shots_ = 0;
  int errors_ = 0;
};

}  // namespace

int RunHeadless(const THeadlessOptions& options) {
  QDir().mkpath(Q(options.ScreensFolder));
  app::TPlatformShell shell;
  app::TRealComponentFactory components;
  app::TInstallerConfig config = app::DefaultInstallerConfig();
  config.PackageHost = "127.0.0.1";
  config.PackagePort = options.Port;
  TProgram program(shell, components, config);
  program.frmPrincipalQelvoOneInstall.ShowCentred();
  QApplication::processEvents();
  TOperator op(program, options);
  op.Run();
  return op.Errors() == 0 ? 0 : 1;
}

}  // namespace qelvo::ui::demo
