#include "dialog_template_win32.h"

#include <cstring>
#include <string>

#include "text_progress_win32.h"
#include "wide_text.h"

namespace {

// The predefined window classes a template names by number.
constexpr WORD kButtonClass = 0x0080;
constexpr WORD kStaticClass = 0x0082;
constexpr WORD kComboBoxClass = 0x0085;

struct KindStyle {
    ControlKind kind;
    WORD classNumber;          // 0: a class of our own, by name
    const wchar_t *className;  // that class
    DWORD style;
    DWORD exStyle;
};

// Every control that takes the focus starts a group of its own: the arrow
// keys never move the focus from one button to the next.
constexpr DWORD kTabStop = WS_TABSTOP | WS_GROUP;

constexpr KindStyle kKindStyles[] = {
    {ControlKind::GroupBox, kButtonClass, nullptr, BS_GROUPBOX, 0},
    // One line each, never wrapped at a space or a slash.
    {ControlKind::Label, kStaticClass, nullptr, SS_LEFTNOWORDWRAP, 0},
    {ControlKind::RightLabel, kStaticClass, nullptr, SS_RIGHT, 0},
    {ControlKind::EllipsisLabel, kStaticClass, nullptr,
     SS_LEFTNOWORDWRAP | SS_ENDELLIPSIS | SS_NOPREFIX, 0},
    {ControlKind::DropDownList, kComboBoxClass, nullptr, CBS_DROPDOWNLIST | WS_VSCROLL | kTabStop,
     0},
    {ControlKind::PushButton, kButtonClass, nullptr, BS_PUSHBUTTON | kTabStop, 0},
    {ControlKind::DefaultButton, kButtonClass, nullptr, BS_DEFPUSHBUTTON | kTabStop, 0},
    // Takes the focus only during a check or run (the dialog adds WS_TABSTOP).
    {ControlKind::TextProgress, 0, kTextProgressClass, WS_GROUP, WS_EX_CLIENTEDGE},
    {ControlKind::HyperLink, kStaticClass, nullptr, SS_LEFTNOWORDWRAP | SS_NOTIFY | SS_NOPREFIX, 0},
    {ControlKind::Icon, kStaticClass, nullptr, SS_ICON, 0},
};

const KindStyle &StyleOf(ControlKind kind)
{
    for (const KindStyle &entry : kKindStyles) {
        if (entry.kind == kind) {
            return entry;
        }
    }
    return kKindStyles[0];
}

struct FaceEntry {
    const char *templateFace;
    const wchar_t *windowsFace;
};

constexpr FaceEntry kFaces[] = {
    {"MS Sans Serif", L"MS Shell Dlg"},
};

class TemplateWriter {
   public:
    void Word(WORD value) { words_.push_back(value); }
    void Dword(DWORD value)
    {
        Word(LOWORD(value));
        Word(HIWORD(value));
    }
    void Short(int value) { Word(static_cast<WORD>(static_cast<short>(value))); }
    void Text(const std::wstring &text)
    {
        for (const wchar_t c : text) {
            Word(static_cast<WORD>(c));
        }
        Word(0);
    }
    void Number(WORD number)
    {
        Word(0xFFFF);
        Word(number);
    }
    void AlignDword()
    {
        if (words_.size() % 2 != 0) {
            Word(0);
        }
    }
    std::vector<WORD> Take() { return std::move(words_); }

   private:
    std::vector<WORD> words_;
};

}  // namespace

const wchar_t *WindowsFontFace(const char *templateFace)
{
    for (const FaceEntry &entry : kFaces) {
        if (std::strcmp(entry.templateFace, templateFace) == 0) {
            return entry.windowsFace;
        }
    }
    return nullptr;
}

std::vector<WORD> BuildDialogTemplate(const DialogTemplate &dialog, const DialogFrame &frame)
{
    TemplateWriter out;
    out.Word(1);       // version of the extended template
    out.Word(0xFFFF);  // its signature
    out.Dword(0);      // help id
    out.Dword(frame.exStyle);
    out.Dword(frame.style | DS_SETFONT);
    out.Word(static_cast<WORD>(dialog.controls.size()));
    out.Short(0);  // position: the dialog places itself
    out.Short(0);
    out.Short(dialog.width);
    out.Short(dialog.height);
    out.Word(0);  // no menu
    out.Word(0);  // the dialog class
    out.Text(Wide(dialog.title));
    out.Word(static_cast<WORD>(dialog.pointSize));
    out.Word(FW_NORMAL);
    out.Word(MAKEWORD(FALSE, DEFAULT_CHARSET));  // italic, then the character set
    const wchar_t *face = WindowsFontFace(dialog.fontFace);
    out.Text(face != nullptr ? std::wstring(face) : Wide(dialog.fontFace));

    for (const ControlTemplate &control : dialog.controls) {
        const KindStyle &kind = StyleOf(control.kind);
        out.AlignDword();
        out.Dword(0);  // help id
        out.Dword(kind.exStyle);
        out.Dword(WS_CHILD | kind.style | (control.visible ? WS_VISIBLE : 0) |
                  (control.enabled ? 0 : WS_DISABLED));
        out.Short(control.x);
        out.Short(control.y);
        out.Short(control.width);
        out.Short(control.height);
        out.Dword(static_cast<DWORD>(control.id));
        if (kind.classNumber != 0) {
            out.Number(kind.classNumber);
        } else {
            out.Text(kind.className);
        }
        out.Text(Wide(control.text));
        out.Word(0);  // no creation data
    }
    return out.Take();
}
