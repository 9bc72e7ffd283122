// Dynamic lists: the defaults of the provider, a value list as a dynamic
// list with item ids after its separator, and assignValueList.

#include "ParamUITestSupport.h"

#include "UI/ParamUI/CDynListValueList.h"
#include "UI/ParamUI/CValueList.h"

namespace tul::test {
namespace {

class CDynListTest : public CEditorTreeTest {
protected:
    CValueList* addValueList(const char* name, const char* separator, const Lines& strings)
    {
        auto* list = makeChild<CValueList>(ui, "ui:value-list-manual", name,
                                           {{"add-empty-value", "false"}, {"is-add-manual-items", "false"},
                                            {"max-capacity", "0"}, {"separator-char", separator}});
        CValueList::CStrings values;
        for (const std::string& s : strings)
            values.add(CString(s.c_str()));
        EXPECT_EQ(errorMessage(list->setValues(values)), "");
        return list;
    }
    CDynListValueList* wrap(CValueList* list)
    {
        return makeChild<CDynListValueList>(ui, CDynListValueList::Tag, "dyn",
                                            {{"value-list", toStdString(list->getFullName()).c_str()}});
    }
    // "text=id" of every item of the top list.
    static Lines items(CDynList& dyn)
    {
        CDynList::CStrings out;
        dyn.generateList(CDynList::TopListId, out);
        Lines lines;
        for (int k = 0; k < out.getCount(); ++k)
            lines.push_back(toStdString(out[k]) + "=" + std::to_string(dyn.findListItem(CDynList::TopListId, k)->id));
        return lines;
    }
};

// The tail from one character after the last separator: "-", then "0x",
// "#", "$" with hex digits, "0" with octal digits or decimal; anything
// else, or a value beyond int32, keeps the index.
TEST_F(CDynListTest, ItemIdsComeFromTheTextAfterTheSeparator)
{
    CDynListValueList* dyn = wrap(addValueList(
        "semi", ";",
        {"a;0x1F", "b;#10", "c;-7", "d;012", "e;09", "f;", ";3", "g;$ff", "h;2147483647", "i;2147483648",
         "j;-2147483649", "k;+4", "plain"}));
    EXPECT_EQ(items(*dyn), (Lines{"a=31", "b=16", "c=-7", "d=10", "e=4", "f=5", "=3", "g=255", "h=2147483647",
                                  "i=9", "j=10", "k=11", "plain=12"}));
    EXPECT_EQ(items(*wrap(addValueList("double", "::", {"x::y::5"}))), Lines{"x::y=0"}) << "the tail is \":5\"";
    EXPECT_EQ(items(*wrap(addValueList("none", ";", {}))), Lines{});
}

TEST_F(CDynListTest, TheProviderDefaults)
{
    CDynListValueList* dyn = wrap(addValueList("list", "", {"one"}));
    EXPECT_EQ(dyn->getSubListId(CDynList::RootListId, 5), CDynList::TopListId);
    EXPECT_EQ(dyn->getSubListId(CDynList::TopListId, 5), CDynList::NoList);
    EXPECT_EQ(dyn->getActiveItem(0), CDynList::NoItem);
    CObject::CAttributeMap attrs = attributeMap({{"a", "1"}});
    ASSERT_EQ(errorMessage(dyn->getListItemAttrs(0, 0, attrs)), "");
    EXPECT_EQ(attrs.getCount(), 0);
    EXPECT_EQ(dyn->readListItem(0, 3).id, -1) << "made with the defaults";
    EXPECT_EQ(dyn->readListItem(0, 0).id, 0);
}

// A value list is wrapped in a new child that tells the owner of each
// change; a dynamic list is taken as it is; anything else is nothing, an
// error only when required.
TEST_F(CDynListTest, AssignValueListWrapsAValueList)
{
    CValueList* values = addValueList("values", ";", {"Main;1"});
    CObject* owner = addListener("owner", ui, "nothing");
    ASSERT_EQ(errorMessage(owner->setAttribute(CString("item-list"), CString("ui.values"), false)), "");
    cptr<CDynListObject*> list;
    ASSERT_EQ(errorMessage(CDynListValueList::assignValueList(owner, list, CString("item-list"), CString("on-event"),
                                                              false)),
              "");
    ASSERT_NE(list.get(), nullptr);
    EXPECT_EQ(toStdString(list->getFullName()), "ui.owner.dynlist-value-list");
    CValueList::CStrings next;
    next.add(CString("Side;2"));
    ASSERT_EQ(errorMessage(values->setValues(next)), "");
    ASSERT_EQ(received().size(), 1u);
    EXPECT_EQ(received()[0].params.at("event-name"), "dynamic-list-updated");

    cptr<CDynListObject*> again;
    ASSERT_EQ(errorMessage(owner->setAttribute(CString("item-list"), list->getFullName(), false)), "");
    ASSERT_EQ(errorMessage(CDynListValueList::assignValueList(owner, again, CString("item-list"), CString(), true)), "");
    EXPECT_EQ(again.get(), list.get());

    ASSERT_EQ(errorMessage(owner->setAttribute(CString("item-list"), CString(""), false)), "");
    EXPECT_EQ(errorMessage(CDynListValueList::assignValueList(owner, again, CString("item-list"), CString(), false)), "");
    EXPECT_EQ(again.get(), nullptr);
    EXPECT_NE(errorMessage(CDynListValueList::assignValueList(owner, again, CString("item-list"), CString(), true))
                  .find("Name attribute 'item-list' refers to invalid dynamic/value list '' (in 'ui.owner')."),
              std::string::npos);
}

} // namespace
} // namespace tul::test
