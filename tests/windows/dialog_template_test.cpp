// The dialog templates as Windows' dialog manager reads them: the bytes of
// each extended template, read back field by field, say what the shared
// template table says (titles, font, sizes, controls with their classes,
// ids, texts, positions, shown and enabled), with every item on a 4-byte
// boundary as the dialog manager requires.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dialog_template_win32.h"
#include "text_progress_win32.h"
#include "wide_text.h"

namespace {

// A class or title field: an ordinal (0xFFFF, then the number) is kept in number, and a
// zero-terminated string is kept in name with number 0.
struct ItemClass {
    WORD number;  // 0 when named
    std::wstring name;
};

// offsetBytes is where the item's record starts, counted in bytes from the first word of the
// template.
struct Item {
    DWORD exStyle, style;
    int x, y, width, height;
    DWORD id;
    ItemClass windowClass;
    std::wstring text;
    std::size_t offsetBytes;
};

// count is the item count from the header, and it decides how many items Decode reads.
struct Decoded {
    WORD version, signature;
    DWORD exStyle, style;
    int count, x, y, width, height;
    std::wstring title;
    int pointSize, weight;
    std::wstring face;
    std::vector<Item> items;
};

// A cursor over the template's 16-bit words. Reading past the end yields 0 instead of failing, so
// a short template ends Text and shows up as mismatched fields. words_ is a reference, so the
// vector must outlive the reader.
class Reader {
   public:
    explicit Reader(const std::vector<WORD> &words) : words_(words) {}
    WORD Word() { return at_ < words_.size() ? words_[at_++] : 0; }
    DWORD Dword()
    {
        const WORD low = Word();
        // low is read into its own variable first because the order in which arguments are
        // evaluated is unspecified. For example, the words 0x0005 and 0x0001 give 0x00010005.
        return MAKELONG(low, Word());
    }
    // Coordinates are signed 16-bit values, so the word 0xFFFF reads as -1.
    int Short() { return static_cast<short>(Word()); }
    std::wstring Text()
    {
        std::wstring text;
        for (WORD c = Word(); c != 0; c = Word()) text.push_back(static_cast<wchar_t>(c));
        return text;
    }
    ItemClass ClassOrText()
    {
        // The word is only peeked at, so a string can still start here.
        if (at_ < words_.size() && words_[at_] == 0xFFFF) {
            Word();
            return {Word(), {}};
        }
        return {0, Text()};
    }
    // at_ counts words, so an odd index skips one word to reach a 4-byte boundary: 7 becomes 8,
    // and 8 stays 8.
    void AlignDword() { at_ += at_ % 2; }
    std::size_t OffsetBytes() const { return at_ * sizeof(WORD); }
    bool AtEnd() const { return at_ == words_.size(); }

   private:
    const std::vector<WORD> &words_;
    std::size_t at_ = 0;
};

Decoded Decode(const std::vector<WORD> &words)
{
    Reader in(words);
    Decoded d{};
    d.version = in.Word();
    d.signature = in.Word();
    in.Dword();  // help id
    d.exStyle = in.Dword();
    d.style = in.Dword();
    d.count = in.Word();
    d.x = in.Short();
    d.y = in.Short();
    d.width = in.Short();
    d.height = in.Short();
    // One zero word each means no menu and the default dialog class; any other value would also
    // shift every read after it.
    EXPECT_EQ(in.Word(), 0) << "menu";
    EXPECT_EQ(in.Word(), 0) << "class";
    d.title = in.Text();
    // The font fields are present only because DS_SETFONT is set in the style, which the test
    // checks.
    d.pointSize = in.Word();
    d.weight = in.Word();
    in.Word();  // italic, character set
    d.face = in.Text();
    for (int i = 0; i < d.count; ++i) {
        // The offset is taken after aligning, so the check that it is a multiple of 4 sees the
        // padded start; this holds only when the buffer itself begins on a 4-byte boundary.
        in.AlignDword();
        Item item{};
        item.offsetBytes = in.OffsetBytes();
        in.Dword();  // help id
        item.exStyle = in.Dword();
        item.style = in.Dword();
        item.x = in.Short();
        item.y = in.Short();
        item.width = in.Short();
        item.height = in.Short();
        item.id = in.Dword();
        item.windowClass = in.ClassOrText();
        // The title uses the same ordinal-or-string form, but only the string is kept, so an
        // ordinal title would compare as empty text.
        const ItemClass title = in.ClassOrText();
        item.text = title.name;
        // A zero-length creation-data word closes each item.
        EXPECT_EQ(in.Word(), 0) << "creation data of item " << i;
        d.items.push_back(item);
    }
    // AtEnd also catches leftover words, such as items beyond count.
    EXPECT_TRUE(in.AtEnd());
    return d;
}

// The expected class and type for each ControlKind. A predefined class has a number and a null
// name; a registered class has a name and number 0. typeMask selects the style bits that must
// equal type.
struct KindClass {
    ControlKind kind;
    WORD number;
    const wchar_t *name;
    DWORD typeMask;  // the bits of style that name the control's type
    DWORD type;
    bool tabStop;
};

// The ordinals of the predefined Button, Static and ComboBox classes.
constexpr WORD kButton = 0x0080, kStatic = 0x0082, kComboBox = 0x0085;
// TextProgress has mask 0 and type 0, so its type always matches. HyperLink puts SS_NOTIFY in its
// mask, so a plain label would fail that check.
constexpr KindClass kKindClasses[] = {
    {ControlKind::GroupBox, kButton, nullptr, 0x0F, BS_GROUPBOX, false},
    {ControlKind::Label, kStatic, nullptr, SS_TYPEMASK, SS_LEFTNOWORDWRAP, false},
    {ControlKind::RightLabel, kStatic, nullptr, SS_TYPEMASK, SS_RIGHT, false},
    {ControlKind::EllipsisLabel, kStatic, nullptr, SS_TYPEMASK | SS_ELLIPSISMASK,
     SS_LEFTNOWORDWRAP | SS_ENDELLIPSIS, false},
    {ControlKind::DropDownList, kComboBox, nullptr, 0x03, CBS_DROPDOWNLIST, true},
    {ControlKind::PushButton, kButton, nullptr, 0x0F, BS_PUSHBUTTON, true},
    {ControlKind::DefaultButton, kButton, nullptr, 0x0F, BS_DEFPUSHBUTTON, true},
    {ControlKind::TextProgress, 0, kTextProgressClass, 0, 0, false},
    {ControlKind::HyperLink, kStatic, nullptr, SS_TYPEMASK | SS_NOTIFY,
     SS_LEFTNOWORDWRAP | SS_NOTIFY, false},
    {ControlKind::Icon, kStatic, nullptr, SS_TYPEMASK, SS_ICON, false},
};

// An unlisted kind records a failure but still returns the first entry, so the remaining checks
// can run.
const KindClass &ClassOf(ControlKind kind)
{
    for (const KindClass &entry : kKindClasses) {
        if (entry.kind == kind) return entry;
    }
    ADD_FAILURE() << "kind without a class";
    return kKindClasses[0];
}

struct DialogCase {
    const char *name;
    const DialogTemplate &(*dialog)();
};

class DialogTemplateTest : public ::testing::TestWithParam<DialogCase> {};

TEST_P(DialogTemplateTest, SaysWhatTheTableSays)
{
    const DialogTemplate &table = GetParam().dialog();
    const DialogFrame frame{WS_POPUP | WS_CAPTION | WS_SYSMENU, WS_EX_APPWINDOW};
    const std::vector<WORD> words = BuildDialogTemplate(table, frame);
    const Decoded d = Decode(words);
    EXPECT_EQ(d.version, 1);
    EXPECT_EQ(d.signature, 0xFFFF);
    // The header style must be the frame's style plus DS_SETFONT, with nothing else added.
    EXPECT_EQ(d.style, frame.style | DS_SETFONT);
    EXPECT_EQ(d.exStyle, frame.exStyle);
    EXPECT_EQ(d.width, table.width);
    EXPECT_EQ(d.height, table.height);
    EXPECT_EQ(d.title, Wide(table.title));
    EXPECT_EQ(d.pointSize, table.pointSize);
    EXPECT_EQ(d.weight, FW_NORMAL);
    // The scalable look-alike of the template's bitmap face.
    EXPECT_EQ(d.face, L"MS Shell Dlg");
    // ASSERT stops the test on a mismatch, because the loop below indexes d.items by the table's
    // controls.
    ASSERT_EQ(d.count, static_cast<int>(table.controls.size()));
    for (std::size_t i = 0; i < table.controls.size(); ++i) {
        const ControlTemplate &control = table.controls[i];
        const Item &item = d.items[i];
        const KindClass &kind = ClassOf(control.kind);
        SCOPED_TRACE("control " + std::to_string(i) + " \"" + control.text + "\"");
        EXPECT_EQ(item.offsetBytes % 4, 0u);
        EXPECT_EQ(item.id, static_cast<DWORD>(control.id));
        EXPECT_EQ(item.windowClass.number, kind.number);
        // Predefined classes expect an empty class name.
        EXPECT_EQ(item.windowClass.name, kind.name != nullptr ? kind.name : L"");
        EXPECT_EQ(item.style & kind.typeMask, kind.type);
        EXPECT_EQ(item.text, Wide(control.text));
        EXPECT_EQ(item.x, control.x);
        EXPECT_EQ(item.y, control.y);
        EXPECT_EQ(item.width, control.width);
        EXPECT_EQ(item.height, control.height);
        EXPECT_TRUE(item.style & WS_CHILD);
        EXPECT_EQ((item.style & WS_VISIBLE) != 0, control.visible);
        EXPECT_EQ((item.style & WS_DISABLED) != 0, !control.enabled);
        // Only DropDownList, PushButton and DefaultButton are tab stops.
        EXPECT_EQ((item.style & WS_TABSTOP) != 0, kind.tabStop);
    }
}

// The lambda names each instance after its case, giving for example
// BothDialogs/DialogTemplateTest.SaysWhatTheTableSays/Main.
INSTANTIATE_TEST_SUITE_P(BothDialogs, DialogTemplateTest,
                         ::testing::Values(DialogCase{"Main", &MainDialogTemplate},
                                           DialogCase{"About", &AboutDialogTemplate}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(DialogTemplate, TheMainDialogsTabOrderAndHiddenCheck)
{
    // Tab order follows the template's item order, keeping only items that are both visible and
    // tab stops.
    const Decoded d = Decode(BuildDialogTemplate(MainDialogTemplate(), DialogFrame{WS_POPUP, 0}));
    std::vector<DWORD> tabOrder;
    for (const Item &item : d.items) {
        if ((item.style & WS_TABSTOP) != 0 && (item.style & WS_VISIBLE) != 0) {
            tabOrder.push_back(item.id);
        }
    }
    EXPECT_EQ(tabOrder,
              (std::vector<DWORD>{IDC_COMPORT, IDC_UPGRADE, IDC_ABOUT, static_cast<DWORD>(IDOK)}));
    for (const Item &item : d.items) {
        if (item.id == IDC_CHECK_CONNECTION) {
            // Never shown, and disabled until the controller enables it.
            EXPECT_EQ(item.style & (WS_VISIBLE | WS_DISABLED), static_cast<DWORD>(WS_DISABLED));
        }
        if (item.id == IDC_UPGRADE) {
            // Upgrade is the default push button, the one Enter presses.
            EXPECT_EQ(item.style & 0x0F, static_cast<DWORD>(BS_DEFPUSHBUTTON));
        }
    }
}

TEST(DialogTemplate, FacesWithoutALookAlikeAreKept)
{
    // A face with a scalable look-alike maps to it, and a face without one, such as Tahoma, gives
    // null.
    EXPECT_STREQ(WindowsFontFace("MS Sans Serif"), L"MS Shell Dlg");
    EXPECT_EQ(WindowsFontFace("Tahoma"), nullptr);
}

}  // namespace
