// Message boxes on Win32: the system's own box, its flags and answers.
#include "internal/win/desktop_windows.h"

namespace win::detail {

Answer Win32Desktop::MessageBox(Handle owner, std::string_view title, std::string_view text,
                                Box box) {
  std::u16string t = Utf16(title), x = Utf16(text);
  // Boxes are often shown with no owner, or while another program has the
  // focus (a second start, a crash); they must not open behind it.
  return BoxAnswer(MessageBoxW(hwndOf(owner), wide(x), wide(t), BoxFlags(box) | MB_SETFOREGROUND));
}

}  // namespace win::detail

namespace win {

UINT BoxFlags(const Box& box) {
  UINT flags = 0;
  switch (box.icon) {
    case BoxIcon::Plain: break;
    case BoxIcon::Error: flags |= MB_ICONERROR; break;
    case BoxIcon::Warning: flags |= MB_ICONWARNING; break;
    case BoxIcon::Information: flags |= MB_ICONINFORMATION; break;
  }
  switch (box.buttons) {
    case BoxButtons::OK: flags |= MB_OK; break;
    case BoxButtons::YesNo: flags |= MB_YESNO; break;
    case BoxButtons::YesNoCancel: flags |= MB_YESNOCANCEL; break;
  }
  if (box.secondIsDefault) flags |= MB_DEFBUTTON2;
  return flags;
}

Answer BoxAnswer(int id) {
  switch (id) {
    case IDOK: return Answer::OK;
    case IDCANCEL: return Answer::Cancel;
    case IDYES: return Answer::Yes;
    case IDNO: return Answer::No;
    default: return Answer::NoBox;
  }
}

}  // namespace win
