/*
 * Builds the Win32 status window: a topmost borderless tool popup holding a black panel with two
 * owner-drawn static controls, a title line and a message line, set 2 pixels in from the panel's
 * edges. Layout scales every size by the current DPI. It runs from the constructor, from
 * ShowInFront when the target monitor's DPI differs, and on WM_DPICHANGED. HandleMessage sends
 * WM_DRAWITEM to DrawLabel, which paints both lines in one bold Tahoma, and sends key presses to
 * the TStatusDisplay; WM_CLOSE only hides the window.
 */
#include "ui/win32/frm_status.h"

#include "ui/win32/fonts.h"

namespace qelvo::ui::win32 {
namespace {

constexpr int kWidth = 759, kHeight = 83, kFrame = 2, kTitleHeight = 24;
constexpr int kTitleId = 1;
constexpr COLORREF kTitleColour = RGB(90, 88, 88);
constexpr DWORD kStyle = WS_POPUP | WS_CLIPCHILDREN;
constexpr DWORD kExStyle = WS_EX_TOPMOST | WS_EX_TOOLWINDOW;

}  // namespace

// The title's brush is created once and held for the window's life; the message line uses the
// stock white brush instead.
TfrmStatus::TfrmStatus(app::IMessagePump& pump) : display_(*this, pump), titleBrush_(::CreateSolidBrush(kTitleColour)) {
  RegisterClassOnce(kStatusClass, static_cast<HBRUSH>(::GetStockObject(WHITE_BRUSH)));
  CreateHandle(kExStyle, kStatusClass, L"Qelvo Install", kStyle, 0, 0, kWidth, kHeight, nullptr);
  // A black panel whose 2-pixel border shows around the two lines.
  Panel1 = std::make_unique<TPanel>(Handle(), RGB(0, 0, 0));
  cxLabel1 = CreateControl(Panel1->Handle(), L"STATIC", L"Qelvo ERP", SS_OWNERDRAW, 0, kTitleId);
  lblStatus = CreateControl(Panel1->Handle(), L"STATIC", L"Mensagem", SS_OWNERDRAW, 0, kStatusMessageId);
  Layout(DpiOf(Handle()));
}

void TfrmStatus::Layout(TDpi dpi) {
  dpi_ = dpi;
  labelFont_ = TahomaFont(13, dpi, true);
  ::SetWindowPos(Handle(), nullptr, 0, 0, dpi(kWidth), dpi(kHeight), SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  ::MoveWindow(Panel1->Handle(), 0, 0, dpi(kWidth), dpi(kHeight), TRUE);
  // The frame is left on both sides: 759 - 2 * 2 = 755 before scaling, and the message line takes
  // the rest of the height, 83 - 4 - 24 = 55. Each term is scaled on its own, so the scaled sum
  // can differ by rounding.
  const int inner = dpi(kWidth) - 2 * dpi(kFrame);
  ::MoveWindow(cxLabel1, dpi(kFrame), dpi(kFrame), inner, dpi(kTitleHeight), TRUE);
  ::MoveWindow(lblStatus, dpi(kFrame), dpi(kFrame) + dpi(kTitleHeight), inner,
               dpi(kHeight) - 2 * dpi(kFrame) - dpi(kTitleHeight), TRUE);
}

void TfrmStatus::SetMessageText(const std::string& text) {
  ::SetWindowTextW(lblStatus, Wide(text).c_str());
  ::InvalidateRect(lblStatus, nullptr, TRUE);
}

void TfrmStatus::SetTitleText(const std::string& text) {
  ::SetWindowTextW(cxLabel1, Wide(text).c_str());
  ::InvalidateRect(cxLabel1, nullptr, TRUE);
}

void TfrmStatus::ShowInFront() {
  const bool overMain = centreOver_ && ::IsWindowVisible(centreOver_);
  // When the main window is showing, its monitor's DPI is used, so the layout matches the place
  // where this window is about to appear.
  const TDpi dpi = DpiOf(overMain ? centreOver_ : Handle());
  if (dpi.Value != dpi_.Value) Layout(dpi);
  RECT over{};
  if (overMain) ::GetWindowRect(centreOver_, &over);
  else over = WorkAreaOf(Handle());
  CentreOver(Handle(), over);
  ::SetWindowPos(Handle(), HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_SHOWWINDOW);
  ::SetForegroundWindow(Handle());
  ::SetFocus(Handle());  // the window itself takes the keys (Escape)
  ::UpdateWindow(Handle());
}

void TfrmStatus::HideWindow() { ::ShowWindow(Handle(), SW_HIDE); }

void TfrmStatus::DrawLabel(const DRAWITEMSTRUCT& item) {
  const bool title = item.hwndItem == cxLabel1;
  HDC dc = item.hDC;
  RECT r = item.rcItem;
  ::FillRect(dc, &r, title ? titleBrush_.Get() : static_cast<HBRUSH>(::GetStockObject(WHITE_BRUSH)));
  const std::wstring text = Wide(WindowText(item.hwndItem));
  const HGDIOBJ old = ::SelectObject(dc, labelFont_.Get());
  ::SetBkMode(dc, TRANSPARENT);
  ::SetTextColor(dc, title ? RGB(255, 255, 255) : ::GetSysColor(COLOR_WINDOWTEXT));
  const UINT flags = DT_CENTER | DT_NOPREFIX | DT_WORDBREAK;
  if (title) {
    ::DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &r, flags);
  } else {
    // Centred vertically too: measure the wrapped lines first.
    RECT measure = r;
    ::DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &measure, flags | DT_CALCRECT);
    const int height = measure.bottom - measure.top;
    // The top moves down by half the spare height only when the wrapped text is shorter than the
    // line: one 16-pixel line in a 55-pixel line moves (55 - 16) / 2 = 19 down. Taller text starts
    // at the top.
    if (height < r.bottom - r.top) r.top += (r.bottom - r.top - height) / 2;
    ::DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &r, flags);
  }
  ::SelectObject(dc, old);
}

LRESULT TfrmStatus::HandleMessage(UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_DRAWITEM:
      DrawLabel(*reinterpret_cast<const DRAWITEMSTRUCT*>(lp));
      return TRUE;
    case WM_KEYDOWN: {
      // wParam holds the virtual-key code, narrowed to 16 bits for FormKeyDown.
      uint16_t key = static_cast<uint16_t>(wp);
      display_.FormKeyDown(key);
      return 0;
    }
    case WM_DPICHANGED:
      Layout(TDpi{HIWORD(wp)});
      return 0;
    case WM_CLOSE:  // a secondary window only hides
      HideWindow();
      return 0;
  }
  return Default(msg, wp, lp);
}

}  // namespace qelvo::ui::win32
