/*
 * Builds the Qt status window as a fixed 759 x 83 frameless tool window: a grey title label over a
 * word-wrapped message label, both inside a black panel whose 2-pixel layout margins show as the
 * frame. The installer drives it through the IStatusView methods. Each of them except SetTitleText
 * calls OnViewChanged afterwards. Escape goes to the TStatusDisplay built over this window and the
 * message pump.
 */
#include "ui/frm_status.h"

#include <QKeyEvent>
#include <QScreen>
#include <QVBoxLayout>

#include "ui/application.h"
#include "ui/palette.h"
#include "ui/qt_text.h"

namespace qelvo::ui {
TfrmStatus::TfrmStatus(app::IMessagePump& pump)
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint), display_(*this, pump) {
  setObjectName(QStringLiteral("frmStatus"));
  setFixedSize(759, 83);
  setFont(TahomaFont(11));
  Fill(this, Qt::white);

  // A black panel whose 2-pixel border shows around the two labels.
  Panel1 = new QWidget(this);
  Panel1->setObjectName(QStringLiteral("Panel1"));
  Panel1->setGeometry(0, 0, 759, 83);
  Fill(Panel1, Qt::black);
  auto* layout = new QVBoxLayout(Panel1);
  layout->setContentsMargins(2, 2, 2, 2);
  layout->setSpacing(0);

  cxLabel1 = new QLabel(QStringLiteral("Qelvo ERP"), Panel1);
  cxLabel1->setObjectName(QStringLiteral("cxLabel1"));
  cxLabel1->setFixedHeight(24);
  cxLabel1->setFont(TahomaFont(13, true));
  cxLabel1->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  Fill(cxLabel1, QColor(90, 88, 88));
  QPalette tp = cxLabel1->palette();
  tp.setColor(QPalette::WindowText, Qt::white);
  cxLabel1->setPalette(tp);

  lblStatus = new QLabel(QStringLiteral("Mensagem"), Panel1);
  lblStatus->setObjectName(QStringLiteral("lblStatus"));
  lblStatus->setFont(TahomaFont(13, true));
  lblStatus->setAlignment(Qt::AlignCenter);
  lblStatus->setWordWrap(true);
  Fill(lblStatus, Qt::white);

  layout->addWidget(cxLabel1);
  // Stretch factor 1 gives the message label all the height the 24-pixel title leaves: 83 - 2 - 2
  // - 24 = 55 pixels.
  layout->addWidget(lblStatus, 1);
}

void TfrmStatus::SetMessageText(const std::string& text) {
  lblStatus->setText(Q(text));
  if (OnViewChanged) OnViewChanged();
}
void TfrmStatus::SetTitleText(const std::string& text) { cxLabel1->setText(Q(text)); }

void TfrmStatus::ShowInFront() {
  QRect over;
  // The window centres over the given widget only while that widget is visible (the QPointer reads
  // null once it is destroyed). Otherwise it centres over the screen's available area; with
  // neither, the position is left as it is.
  if (centreOver_ && centreOver_->isVisible()) over = centreOver_->frameGeometry();
  else if (screen()) over = screen()->availableGeometry();
  if (over.isValid()) move(over.center() - QPoint(width() / 2, height() / 2));
  show();
  raise();
  if (OnViewChanged) OnViewChanged();
}

void TfrmStatus::HideWindow() {
  hide();
  if (OnViewChanged) OnViewChanged();
}

void TfrmStatus::keyPressEvent(QKeyEvent* event) {
  // Escape goes to the display as app::VK_ESCAPE and stops here; other keys get QWidget's default
  // handling.
  if (event->key() == Qt::Key_Escape) {
    uint16_t key = app::VK_ESCAPE;
    display_.FormKeyDown(key);
    return;
  }
  QWidget::keyPressEvent(event);
}

}  // namespace qelvo::ui
