/*
 * Turns a view's textual layout attributes into settings of its CViewArea and keeps the view's
 * links, z-index, opacity, disabled state and redraw requests. registerHandlers maps attribute
 * names to handlers; each handler reads its attribute again, parses it and pushes the result into
 * the area. init has to run before them, parent before child, because it creates the area they use
 * without a null check and takes the root, unclip level, dynamic flag and z-index from the parent.
 * Opacity is multiplied down the tree and cached per view, while the disabled state is looked up
 * through the parents on each query.
 */
#include "UI/Views/CViewBasePlacement.h"

#include "Core/CConsole.h"
#include "Core/CLocalSettings.h"

#include <cfloat>
#include <cmath>

namespace tul {

namespace {

// Attribute names of this layer.
constexpr char AttrAlignmentH[] = "alignment-h";
constexpr char AttrAlignmentV[] = "alignment-v";
constexpr char AttrCompactWidth[] = "compact-width";
constexpr char AttrCompactHeight[] = "compact-height";
constexpr char AttrDrawOpacity[] = "draw-opacity";
constexpr char AttrHint[] = "hint";
constexpr char AttrInlineAlignmentH[] = "inline-alignment-h";
constexpr char AttrInlineAlignmentV[] = "inline-alignment-v";
constexpr char AttrInnerBorder[] = "inner-border";
constexpr char AttrIsDisabled[] = "is-disabled";
constexpr char AttrIsHidden[] = "is-hidden";
constexpr char AttrIsInlineVertical[] = "is-inline-vertical";
constexpr char AttrIsNewInlineRow[] = "is-new-inline-row";
constexpr char AttrIsVisible[] = "is-visible";
constexpr char AttrMinRatioX[] = "min-ratio-x";
constexpr char AttrMinRatioY[] = "min-ratio-y";
constexpr char AttrMinWidth[] = "min-width";
constexpr char AttrMinHeight[] = "min-height";
constexpr char AttrOffsetX[] = "offset-x";
constexpr char AttrOffsetY[] = "offset-y";
constexpr char AttrOpacity[] = "opacity";
constexpr char AttrOuterBorder[] = "outer-border";
constexpr char AttrPlacement[] = "placement";
constexpr char AttrRatioX[] = "ratio-x";
constexpr char AttrRatioY[] = "ratio-y";
constexpr char AttrScrollerWidth[] = "scroller-width";
constexpr char AttrScrollerHeight[] = "scroller-height";
constexpr char AttrSpread[] = "spread";
constexpr char AttrWidth[] = "width";
constexpr char AttrHeight[] = "height";
// From this name to z-index-static-childs no handler is registered here. The values are read
// during init, except placement-match, which is read when placement is handled, so changing one
// alone does not update the view through this layer.
constexpr char AttrPlacementMatch[] = "placement-match";
constexpr char AttrIsRootView[] = "is-root-view";
constexpr char AttrIsScrollable[] = "is-scrollable";
constexpr char AttrUnclipLevel[] = "unclip-level";
constexpr char AttrIsDebug[] = "is-debug";
constexpr char AttrIsDecorative[] = "is-decorative";
constexpr char AttrIsDynamic[] = "is-dynamic";
constexpr char AttrIsForceNonDynamic[] = "is-force-non-dynamic";
constexpr char AttrZIndex[] = "z-index";
constexpr char AttrZIndexDynamicChilds[] = "z-index-dynamic-childs";
constexpr char AttrZIndexStaticChilds[] = "z-index-static-childs";
constexpr char EventMouseExit[] = "mouse-exit";

constexpr char MsgNoParentView[] = "@tulstr_CViewBasePlacement_init_NoParentView Unable to locate parent view.";
constexpr char MsgNoRootView[] = "@tulstr_CViewBasePlacement_init_NoRootView Unable to locate root view.";
// In the messages with '%1' the rejected text is passed along as an extra argument when the error
// is created.
constexpr char MsgInvalidPlacement[] =
    "@tulstr_CViewBasePlacement_attrPlacement_InvalidPlacement Invalid placement '%1'.";
constexpr char MsgInvalidMatch[] = "@tulstr_CViewBasePlacement_attrPlacement_InvalidMatch Invalid match '%1'.";
constexpr char MsgInvalidAlignmentH[] =
    "@tulstr_CViewBasePlacement_attrAlignmentH_InvalidAlignmentH Invalid alignment-h '%1'.";
constexpr char MsgInvalidAlignmentV[] =
    "@tulstr_CViewBasePlacement_attrAlignmentV_InvalidAlignmentV Invalid alignment-v '%1'.";
constexpr char MsgInvalidInlineAlignmentH[] =
    "@tulstr_CViewBasePlacement_attrInlineAlignmentH_InvalidAlignment Invalid inline-alignment-h '%1'.";
constexpr char MsgInvalidInlineAlignmentV[] =
    "@tulstr_CViewBasePlacement_attrInlineAlignmentV_InvalidAlignment Invalid inline-alignment-v '%1'.";
#define TUL_LOG_INVALID_BORDER "Invalid border syntax: '%s' (2)"
#define TUL_LOG_ZINDEX_TARGET "Z-index target not found: %s"

// Placement keywords in the order of their CPlacement values, from 1.
constexpr const char *PlacementKeywords[] = {"inline", "full",       "top",        "bottom",
                                             "left",   "right",      "overlay",    "window-overlay",
                                             "match",  "scroller-h", "scroller-v", "scroller-p"};

// Differences at or below this count as no change.
constexpr double Epsilon = DBL_EPSILON;
// Lengths below this are empty.
constexpr double MinLength = 0.00001;
// z-index: a sum of exactly this means "unset".
constexpr int ZUnset = -1;
// Added to the base and the child count. With base 0 and a child count of 3, a static view gets
// 1003 and a dynamic one 1503, so dynamic views lie above their static siblings while there are
// fewer than about 500 of them.
constexpr int ZStaticOffset = 1000;
constexpr int ZDynamicOffset = 1500;
// Spreads the root view's direct children far apart, leaving room for their descendants, which
// build on their parent's value. With a child count of 1 and then 2, static children of a root at
// 0 get 101001 and 201002.
constexpr int ZRootChildStep = 100000;

// A plain number: optional leading "-", digits, at most one "." or ","
// followed by digits; anything else makes the whole value 0.
double plainNumber(const CString& text)
{
    const char* chars = text.getChars();
    const int length = text.getLength();
    if (text.isWide())
        return 0.0;
    int i = 0;
    bool negative = false;
    // Only a minus sign is accepted; "+5" stops at the first character and gives 0.
    if (i < length && chars[i] == '-') {
        negative = true;
        ++i;
    }
    double value = 0.0;
    for (; i < length && chars[i] >= '0' && chars[i] <= '9'; ++i)
        value = value * 10.0 + (chars[i] - '0');
    // Comma and dot mean the same, whatever the locale. "-2,75" adds 2, then 7 * 0.1 and 5 * 0.01,
    // and is negated to -2.75.
    if (i < length && (chars[i] == '.' || chars[i] == ',')) {
        double scale = 0.1;
        for (++i; i < length && chars[i] >= '0' && chars[i] <= '9'; ++i, scale *= 0.1)
            value += (chars[i] - '0') * scale;
    }
    // Characters left over reject the whole text instead of keeping the leading digits: "12px" and
    // "1.2.3" both give 0. Empty text also ends up as 0.
    if (i != length)
        return 0.0;
    return negative ? -value : value;
}

// Checks just the last character; whether a number stands before it is left to the conversion.
bool isPercentage(const CString &text)
{
    return text.getLength() > 0 && text.getChars()[text.getLength() - 1] == '%' && !text.isWide();
}

// Expects text that passed isPercentage, as an empty text would ask for a length of -1.
CString beforePercent(const CString& text) { return text.substr(0, text.getLength() - 1); }

// Integers as attribute texts convert ("0x1F", "#1F", "017", "-3").
int attributeInt(const CString& text)
{
    // Goes through CAttribute so that a number cut out of a longer text converts by the same rules
    // as a whole attribute.
    CAttribute value;
    value.setString(text);
    return value.getInt(0);
}

double clamp01(double value) { return value < 0.0 ? 0.0 : (value > 1.0 ? 1.0 : value); }

} // namespace

// One set of area setters for one dimension. It lets applySize serve width, height and both
// minimum sizes with the same keyword parsing.
struct CViewBasePlacement::CSizeSetters {
    void (CViewArea::*percent)(double);
    void (CViewArea::*balanced)();
    void (CViewArea::*compact)();
    void (CViewArea::*manual)(double);
    // Null for the minimum sizes, which have no "full".
    bool hasFull;
};

// The view owns its area, the pending rectangles and, on a root view, the sector map. The parent
// and root pointers are only borrowed and are left alone.
CViewBasePlacement::~CViewBasePlacement()
{
    delete area;
    for (int i = dirtyRects.getCount() - 1; i >= 0; --i)
        delete dirtyRects[i];
    delete sectorMap;
}

void CViewBasePlacement::registerHandlers(CObjectHandlers& handlers)
{
    // The base names are registered first, then this layer's; the derived layer calls this
    // function in turn, so a name added here reaches it as well.
    CObject::registerHandlers(handlers);
    handlers.regAttr(CString(AttrAlignmentH), &_attrAlignmentH);
    handlers.regAttr(CString(AttrAlignmentV), &_attrAlignmentV);
    handlers.regAttr(CString(AttrCompactWidth), &_attrCompactWidth);
    handlers.regAttr(CString(AttrCompactHeight), &_attrCompactHeight);
    handlers.regAttr(CString(AttrDrawOpacity), &_attrDrawOpacity);
    handlers.regAttr(CString(AttrHint), &_attrHint);
    handlers.regAttr(CString(AttrInlineAlignmentH), &_attrInlineAlignmentH);
    handlers.regAttr(CString(AttrInlineAlignmentV), &_attrInlineAlignmentV);
    handlers.regAttr(CString(AttrInnerBorder), &_attrInnerBorder);
    handlers.regAttr(CString(AttrIsDisabled), &_attrIsDisabled);
    handlers.regAttr(CString(AttrIsHidden), &_attrIsHidden);
    handlers.regAttr(CString(AttrIsInlineVertical), &_attrIsInlineVertical);
    handlers.regAttr(CString(AttrIsNewInlineRow), &_attrIsNewInlineRow);
    handlers.regAttr(CString(AttrIsVisible), &_attrIsVisible);
    handlers.regAttr(CString(AttrMinRatioX), &_attrMinRatioX);
    handlers.regAttr(CString(AttrMinRatioY), &_attrMinRatioY);
    handlers.regAttr(CString(AttrMinWidth), &_attrMinWidth);
    handlers.regAttr(CString(AttrMinHeight), &_attrMinHeight);
    handlers.regAttr(CString(AttrOffsetX), &_attrOffsetX);
    handlers.regAttr(CString(AttrOffsetY), &_attrOffsetY);
    handlers.regAttr(CString(AttrOpacity), &_attrOpacity);
    handlers.regAttr(CString(AttrOuterBorder), &_attrOuterBorder);
    handlers.regAttr(CString(AttrPlacement), &_attrPlacement);
    handlers.regAttr(CString(AttrRatioX), &_attrRatioX);
    handlers.regAttr(CString(AttrRatioY), &_attrRatioY);
    handlers.regAttr(CString(AttrScrollerWidth), &_attrScrollerWidth);
    handlers.regAttr(CString(AttrScrollerHeight), &_attrScrollerHeight);
    handlers.regAttr(CString(AttrSpread), &_attrSpread);
    handlers.regAttr(CString(AttrWidth), &_attrWidth);
    handlers.regAttr(CString(AttrHeight), &_attrHeight);
}

// Factor from described lengths to area lengths. It is applied when an attribute is handled, so
// the area receives the scaled product: 100 at a scale of 1.5 arrives as 150.
double CViewBasePlacement::uiScale() { return LocalSettings.uiScale; }

// Looks the attribute up without requiring it: the default covers a missing attribute and is also
// handed to the conversion for a value that does not convert.
bool CViewBasePlacement::readOptionalBool(const char* name, bool def) const
{
    const CAttribute* value = findAttribute(CString(name));
    return value ? value->getBool(def) : def;
}

int CViewBasePlacement::readOptionalInt(const char* name, int def) const
{
    const CAttribute* value = findAttribute(CString(name));
    return value ? value->getInt(def) : def;
}

// A missing attribute and one without a string form look the same to the caller: both give the
// empty string.
CString CViewBasePlacement::readOptionalString(const char* name) const
{
    const CAttribute* value = findAttribute(CString(name));
    const CString* text = value ? value->getString() : nullptr;
    return text ? *text : CString::EmptyString;
}

// Null for a child that is not a view of this layer, so callers have to check each result.
CSectorMap::CMappedView* CViewBasePlacement::getChildView(int index) const
{
    return dynamic_cast<CViewBasePlacement*>(getChild(index));
}

// Initialisation -----------------------------------------------------------

unsigned long CViewBasePlacement::init()
{
    // The base object comes first, since the steps below read attributes and the full name.
    if (const unsigned long error = CObject::init())
        return TUL_PASS_ERROR(error, getFullName());
    isDebug = readOptionalBool(AttrIsDebug, false);
    nameCopy = getFullName();
    setTrace(isDebug, nameCopy);
    // The root flag decides which branch sets the links: a root starts a new view tree, any other
    // view has to find its place in an existing one.
    if (readOptionalBool(AttrIsRootView, false)) {
        if (const unsigned long error = initRootArea())
            return TUL_PASS_ERROR(error, getFullName());
    } else if (const unsigned long error = initChildArea()) {
        return TUL_PASS_ERROR(error, getFullName());
    }
    // Passes an address inside the area, so it has to follow the creation of the area and be
    // repeated whenever init replaces it.
    setMappedClipArea(&area->getClipArea());
    // Both products need parentView, which the branch above has just set.
    updateCumulativeOpacity();
    updateCumulativeDrawOpacity();
    return 0;
}

unsigned long CViewBasePlacement::initRootArea()
{
    // Allows init to run again: a previous area is freed before it is replaced, and deleting null
    // does nothing.
    delete area;
    area = new CViewArea(this, nullptr, false);
    // A root view is its own root and has no parent. The null parent ends the upward walks for
    // opacity and disabled state, and the self reference is how other code here recognises a root.
    rootView = this;
    parentView = nullptr;
    isDecorative = readOptionalBool(AttrIsDecorative, false);
    isDynamic = false;
    zIndex = 0;
    delete sectorMap;
    sectorMap = new CSectorMap;
    return 0;
}

unsigned long CViewBasePlacement::initChildArea()
{
    // The parent has to be a view of this layer; any other object, or none, is an error.
    auto* parent = dynamic_cast<CViewBasePlacement*>(getParent());
    if (!parent)
        return TUL_NEW_ERROR(getFullName(), MsgNoParentView);
    parentView = parent;
    // The root is copied from the parent instead of searched for, so the parent's own init must
    // have set it already.
    rootView = parent->rootView;
    if (!rootView)
        return TUL_NEW_ERROR(getFullName(), MsgNoRootView);
    isScrollable = readOptionalBool(AttrIsScrollable, false);
    delete area;
    area = new CViewArea(this, parent->area, isScrollable);
    // A non-zero level of the view's own wins over the parent's. Otherwise a positive parent level
    // grows by one per generation (2 becomes 3), -1 is inherited unchanged, and with any other
    // parent level the new area keeps its initial value.
    if (const int level = readOptionalInt(AttrUnclipLevel, 0)) {
        area->setUnclipLevel(level);
    } else {
        const int parentLevel = parent->area->getUnclipLevel();
        if (parentLevel >= 1)
            area->setUnclipLevel(parentLevel + 1);
        else if (parentLevel == -1)
            area->setUnclipLevel(-1);
    }
    isDecorative = readOptionalBool(AttrIsDecorative, false);
    // Dynamic is inherited, so one dynamic view makes its whole subtree dynamic until a descendant
    // sets is-force-non-dynamic. That flag is tested last and therefore wins, also for the views
    // below it.
    isDynamic = parent->isDynamic || readOptionalBool(AttrIsDynamic, false);
    if (readOptionalBool(AttrIsForceNonDynamic, false))
        isDynamic = false;
    // Has to come after isDynamic is settled, because the flag selects both the parent attribute
    // and the offset used for the z-index.
    computeZIndex();
    return 0;
}

void CViewBasePlacement::computeZIndex()
{
    // Two forms are accepted: "5" is a number added to the computed position, "5 path" puts the
    // view 5 above the view found at that path, so a target at 1003 gives 1008.
    const CString text = readOptionalString(AttrZIndex);
    int z = ZUnset;
    const int blank = text.findChar(' ');
    if (blank >= 0) {
        const CString path = text.substr(blank + 1, text.getLength() - blank - 1);
        // The target's zIndex is used as it stands now, so the target has to be initialised first.
        // If it is not found, the message is logged and the computed position below is used.
        if (auto* target = dynamic_cast<CViewBasePlacement*>(findObjectInternal(path)))
            z = attributeInt(text.substr(0, blank)) + target->zIndex;
        else
            echoMessage(getFullName(), TUL_LOG_ZINDEX_TARGET, path.convertToASCII().getChars());
    }
    if (z == ZUnset) {
        // The parent can set separate bases for its dynamic and static children; 0 or a missing
        // attribute means the parent's own z-index.
        int base = parentView->readOptionalInt(isDynamic ? AttrZIndexDynamicChilds : AttrZIndexStaticChilds, 0);
        if (base == 0)
            base = parentView->zIndex;
        // The child count makes later siblings land higher than earlier ones as long as children
        // are only added.
        const int siblings = parentView->getChildCount();
        z = base + siblings + (isDynamic ? ZDynamicOffset : ZStaticOffset);
        if (parentView == rootView)
            z += siblings * ZRootChildStep;
        // In the path form the number belongs to the target, so it is not added to the computed
        // position. In the plain form "7" moves 1003 to 1010.
        z += blank >= 0 ? 0 : attributeInt(text);
    }
    zIndex = z;
}

// Sizes --------------------------------------------------------------------

unsigned long CViewBasePlacement::applySize(const char* attr, const CSizeSetters& setters, bool percentByGetDouble)
{
    // A missing attribute counts as "compact". The keywords are tested before the number, and text
    // that matches nothing ends as a manual size of 0, which also goes for "full" on a minimum
    // size.
    const CString value = getStringAttribute(CString(attr), CString("compact"));
    if (setters.hasFull && value.isWord("full"))
        (area->*setters.percent)(1.0);
    else if (value.isWord("balanced"))
        (area->*setters.balanced)();
    else if (value.isWord("compact"))
        (area->*setters.compact)();
    else if (isPercentage(value)) {
        // Percentages become fractions and are not scaled: "50%" gives 0.5. Manual lengths are
        // scaled: "120" at a scale of 1.5 gives 180.
        const CString number = beforePercent(value);
        (area->*setters.percent)((percentByGetDouble ? number.getDouble(0.0) : plainNumber(number)) * 0.01);
    } else
        (area->*setters.manual)(plainNumber(value) * uiScale());
    return 0;
}

unsigned long CViewBasePlacement::attrWidth()
{
    // A matched view follows its target, so its own width is ignored; attrHeight does the same.
    if (area->getPlacement() == CViewArea::Match)
        return 0;
    static constexpr CSizeSetters setters{&CViewArea::setSizeXPercent, &CViewArea::setSizeXBalanced,
                                          &CViewArea::setSizeXCompact, &CViewArea::setSizeXManual, true};
    return applySize(AttrWidth, setters, false);
}

unsigned long CViewBasePlacement::attrHeight()
{
    if (area->getPlacement() == CViewArea::Match)
        return 0;
    static constexpr CSizeSetters setters{&CViewArea::setSizeYPercent, &CViewArea::setSizeYBalanced,
                                          &CViewArea::setSizeYCompact, &CViewArea::setSizeYManual, true};
    return applySize(AttrHeight, setters, true);
}

unsigned long CViewBasePlacement::attrMinWidth()
{
    // Unlike attrWidth there is no test for match placement, so minimum sizes reach the area in
    // every placement.
    static constexpr CSizeSetters setters{&CViewArea::setMinSizeXPercent, &CViewArea::setMinSizeXBalanced,
                                          &CViewArea::setMinSizeXCompact, &CViewArea::setMinSizeXManual, false};
    return applySize(AttrMinWidth, setters, true);
}

unsigned long CViewBasePlacement::attrMinHeight()
{
    static constexpr CSizeSetters setters{&CViewArea::setMinSizeYPercent, &CViewArea::setMinSizeYBalanced,
                                          &CViewArea::setMinSizeYCompact, &CViewArea::setMinSizeYManual, false};
    return applySize(AttrMinHeight, setters, true);
}

unsigned long CViewBasePlacement::attrCompactWidth()
{
    const CString value = getStringAttribute(CString(AttrCompactWidth), CString::EmptyString);
    // "auto" leaves the compact width already in the area untouched; anything else replaces it,
    // and text that is not a number sets 0.
    if (!value.isWord("auto"))
        area->setCompactSizeX(plainNumber(value) * uiScale());
    return 0;
}

unsigned long CViewBasePlacement::attrCompactHeight()
{
    const CString value = getStringAttribute(CString(AttrCompactHeight), CString::EmptyString);
    // Works as in attrCompactWidth: "80" at a scale of 1.25 sets 100, "auto" changes nothing.
    if (!value.isWord("auto"))
        area->setCompactSizeY(plainNumber(value) * uiScale());
    return 0;
}

// Placement and alignment ----------------------------------------------------

unsigned long CViewBasePlacement::attrPlacement()
{
    // A root view has no parent area to be placed in. The test comes before the keyword is read,
    // so even an unknown keyword raises no error there.
    if (rootView == this)
        return 0;
    const CString value = getStringAttribute(CString(AttrPlacement), CString("inline"));
    int placement = 0;
    // The keyword's index plus one is the CPlacement value: "match" has index 8 and gives 9.
    // Reordering either list breaks the other; 0 remains for text that matches no keyword.
    for (int i = 0; i < int(std::size(PlacementKeywords)); ++i)
        if (value.isWord(PlacementKeywords[i]))
            placement = i + 1;
    if (placement == 0)
        return TUL_NEW_ERROR(getFullName(), MsgInvalidPlacement, value);
    if (placement == CViewArea::Match) {
        const CString path = getStringAttribute(CString(AttrPlacementMatch), CString::EmptyString);
        auto* target = dynamic_cast<CViewBasePlacement*>(findObjectInternal(path));
        if (!target || !target->area)
            return TUL_NEW_ERROR(getFullName(), MsgInvalidMatch, path);
        // The target is stored before the placement changes, so the area is not switched to match
        // without one. A failed lookup returns earlier and keeps the old placement.
        area->setMatchTarget(target->area);
    }
    area->setPlacement(CViewArea::CPlacement(placement));
    return 0;
}

unsigned long CViewBasePlacement::applyAlignment(const char* attr, const char* lowKeyword, const char* highKeyword,
                                                 const char* message, void (CViewArea::*setter)(int))
{
    // Maps the low, middle and high keyword to -1, 0 and 1. A missing attribute means "center"; an
    // unknown word is an error and leaves the area's alignment as it was.
    const CString value = getStringAttribute(CString(attr), CString("center"));
    if (value.isWord(lowKeyword))
        (area->*setter)(-1);
    else if (value.isWord("center"))
        (area->*setter)(0);
    else if (value.isWord(highKeyword))
        (area->*setter)(1);
    else
        return TUL_NEW_ERROR(getFullName(), message, value);
    return 0;
}

unsigned long CViewBasePlacement::attrAlignmentH()
{
    return applyAlignment(AttrAlignmentH, "left", "right", MsgInvalidAlignmentH, &CViewArea::setAlignmentX);
}

unsigned long CViewBasePlacement::attrAlignmentV()
{
    return applyAlignment(AttrAlignmentV, "top", "bottom", MsgInvalidAlignmentV, &CViewArea::setAlignmentY);
}

unsigned long CViewBasePlacement::attrInlineAlignmentH()
{
    return applyAlignment(AttrInlineAlignmentH, "left", "right", MsgInvalidInlineAlignmentH,
                          &CViewArea::setInlineAlignmentX);
}

unsigned long CViewBasePlacement::attrInlineAlignmentV()
{
    return applyAlignment(AttrInlineAlignmentV, "top", "bottom", MsgInvalidInlineAlignmentV,
                          &CViewArea::setInlineAlignmentY);
}

// Borders ------------------------------------------------------------------

void CViewBasePlacement::convertStringToBorders(const CString& text, double& left, double& top, double& right,
                                                double& bottom, bool round, bool scale) const
{
    // Tokens are applied from left to right on top of zeros, a later one overriding an earlier
    // one. At a scale of 1, "4 L8 *T2" sets all sides to 4, then left to 8, then adds 2 to top,
    // giving left 8, top 6, right 4, bottom 4.
    left = top = right = bottom = 0.0;
    CStructArray<CString, 32> tokens;
    text.split(tokens, ' ', true);
    for (int t = 0; t < tokens.getCount(); ++t) {
        const CString& token = tokens[t];
        const char* chars = token.getChars();
        const int length = token.getLength();
        bool additive = false, toLeft = false, toRight = false, toTop = false, toBottom = false;
        int i = 0;
        // The prefix may mix side letters and "*" in any order and case, so "LR3" and "rl3" mean
        // the same; the first other character starts the number.
        for (; i < length; ++i) {
            const char c = chars[i];
            if (c == '*')
                additive = true;
            else if (c == 'L' || c == 'l')
                toLeft = true;
            else if (c == 'R' || c == 'r')
                toRight = true;
            else if (c == 'T' || c == 't')
                toTop = true;
            else if (c == 'B' || c == 'b')
                toBottom = true;
            else
                break;
        }
        // A token without a number, such as "L", is skipped and changes no side.
        if (i == length)
            continue;
        if (chars[i] == '+')
            ++i;
        // The number is checked before any side is written. A bad character stops the parsing with
        // a logged message, and the sides set by earlier tokens keep their values.
        for (int j = i; j < length; ++j) {
            const char c = chars[j];
            if (!((c >= '0' && c <= '9') || c == '.' || c == '-')) {
                echoMessage(getFullName(), TUL_LOG_INVALID_BORDER, text.convertToASCII().getChars());
                return;
            }
        }
        double value = token.substr(i, length - i).getDouble(0.0);
        // A number without side letters applies to all four sides; with "*" it is added to all
        // four.
        if (!toLeft && !toRight && !toTop && !toBottom)
            toLeft = toRight = toTop = toBottom = true;
        if (scale)
            value *= uiScale();
        // Each token is rounded on its own, after scaling and before adding. At a scale of 1.25,
        // "1 *1" gives 1 + 1 = 2, whereas rounding the sum 2.5 would give 3.
        if (round)
            value = std::round(value);
        for (auto [selected, side] : {std::pair{toLeft, &left}, {toTop, &top}, {toRight, &right}, {toBottom, &bottom}})
            if (selected)
                *side = additive ? *side + value : value;
    }
}

unsigned long CViewBasePlacement::attrOuterBorder()
{
    double left, top, right, bottom;
    // Outer and inner borders are rounded to whole units after scaling; the spread further down is
    // scaled but keeps its fraction.
    convertStringToBorders(getStringAttribute(CString(AttrOuterBorder), CString("0")), left, top, right, bottom, true,
                           true);
    area->setOuterBorderRight(right);
    area->setOuterBorderBottom(bottom);
    area->setOuterBorderLeft(left);
    area->setOuterBorderTop(top);
    return 0;
}

// A border that shrinks is set before its opposite side, so that the inner
// width never passes below zero on the way.
unsigned long CViewBasePlacement::attrInnerBorder()
{
    double left, top, right, bottom;
    convertStringToBorders(getStringAttribute(CString(AttrInnerBorder), CString("0")), left, top, right, bottom, true,
                           true);
    // Only the right border is compared to choose the horizontal order, and only the bottom border
    // for the vertical one. Equal values take the branch that sets left or top first.
    if (area->getValue(CViewArea::VarInnerRight) - right > Epsilon) {
        area->setInnerBorderRight(right);
        area->setInnerBorderLeft(left);
    } else {
        area->setInnerBorderLeft(left);
        area->setInnerBorderRight(right);
    }
    if (area->getValue(CViewArea::VarInnerBottom) - bottom > Epsilon) {
        area->setInnerBorderBottom(bottom);
        area->setInnerBorderTop(top);
    } else {
        area->setInnerBorderTop(top);
        area->setInnerBorderBottom(bottom);
    }
    return 0;
}

unsigned long CViewBasePlacement::attrSpread()
{
    double left, top, right, bottom;
    // Same syntax as the borders, but unrounded: "1" at a scale of 1.25 stays 1.25.
    convertStringToBorders(getStringAttribute(CString(AttrSpread), CString("0")), left, top, right, bottom, false,
                           true);
    area->setSpreadLeft(left);
    area->setSpreadRight(right);
    area->setSpreadTop(top);
    area->setSpreadBottom(bottom);
    return 0;
}

// Plain setters ------------------------------------------------------------

unsigned long CViewBasePlacement::attrRatioX()
{
    // Ratios and offsets go to the area unscaled; of the numeric setters in this group only the
    // scroller sizes are lengths multiplied by uiScale.
    area->setVirtualRatioX(getDoubleAttribute(CString(AttrRatioX), 1.0));
    return 0;
}

unsigned long CViewBasePlacement::attrRatioY()
{
    area->setVirtualRatioY(getDoubleAttribute(CString(AttrRatioY), 1.0));
    return 0;
}

unsigned long CViewBasePlacement::attrOffsetX()
{
    area->setVirtualOffsetX(getDoubleAttribute(CString(AttrOffsetX), 0.0));
    return 0;
}

unsigned long CViewBasePlacement::attrOffsetY()
{
    area->setVirtualOffsetY(getDoubleAttribute(CString(AttrOffsetY), 0.0));
    return 0;
}

unsigned long CViewBasePlacement::attrMinRatioX()
{
    // A missing minimum ratio falls back to the area's own default, not to the 1.0 used for the
    // ratio itself.
    area->setVirtualMinRatioX(getDoubleAttribute(CString(AttrMinRatioX), CViewArea::DefaultMinRatio));
    return 0;
}

unsigned long CViewBasePlacement::attrMinRatioY()
{
    area->setVirtualMinRatioY(getDoubleAttribute(CString(AttrMinRatioY), CViewArea::DefaultMinRatio));
    return 0;
}

unsigned long CViewBasePlacement::attrScrollerWidth()
{
    // A missing attribute sets 0, and the value is scaled like the other lengths.
    area->setScrollerSizeX(getDoubleAttribute(CString(AttrScrollerWidth), 0.0) * uiScale());
    return 0;
}

unsigned long CViewBasePlacement::attrScrollerHeight()
{
    area->setScrollerSizeY(getDoubleAttribute(CString(AttrScrollerHeight), 0.0) * uiScale());
    return 0;
}

unsigned long CViewBasePlacement::attrIsNewInlineRow()
{
    area->setNewInlineRow(getBoolAttribute(CString(AttrIsNewInlineRow), false));
    return 0;
}

unsigned long CViewBasePlacement::attrIsInlineVertical()
{
    area->setInlineChildsVertical(getBoolAttribute(CString(AttrIsInlineVertical), false));
    return 0;
}

unsigned long CViewBasePlacement::attrHint()
{
    hint = getStringAttribute(CString(AttrHint), CString::EmptyString);
    return 0;
}

// Opacity ------------------------------------------------------------------

unsigned long CViewBasePlacement::attrOpacity()
{
    const CString text = getStringAttribute(CString(AttrOpacity), CString("1.0"));
    // "50%" and "0.5" both give 0.5, and "150%" is clamped to 1. Text that is not a number becomes
    // 0, which makes the view fully transparent.
    const double value = isPercentage(text) ? plainNumber(beforePercent(text)) * 0.01 : plainNumber(text);
    setOpacity(clamp01(value));
    return 0;
}

unsigned long CViewBasePlacement::attrDrawOpacity()
{
    // Read directly as a double, without the separate percent branch of attrOpacity, and clamped
    // to the same range.
    setDrawOpacity(clamp01(getDoubleAttribute(CString(AttrDrawOpacity), 1.0)));
    return 0;
}

void CViewBasePlacement::setOpacity(double value)
{
    // Opacity and draw opacity follow the same rules, so both pass member pointers to one shared
    // implementation; each pair has to name a factor and its own cumulative value.
    setFactor(&CViewBasePlacement::opacity, &CViewBasePlacement::cumulativeOpacity, value);
}

void CViewBasePlacement::setDrawOpacity(double value)
{
    setFactor(&CViewBasePlacement::drawOpacity, &CViewBasePlacement::cumulativeDrawOpacity, value);
}

void CViewBasePlacement::updateCumulativeOpacity()
{
    updateCumulative(&CViewBasePlacement::opacity, &CViewBasePlacement::cumulativeOpacity);
}

void CViewBasePlacement::updateCumulativeDrawOpacity()
{
    updateCumulative(&CViewBasePlacement::drawOpacity, &CViewBasePlacement::cumulativeDrawOpacity);
}

void CViewBasePlacement::setFactor(double CViewBasePlacement::*own, double CViewBasePlacement::*cumulative,
                                   double value)
{
    // An unchanged factor costs neither a walk through the tree nor a redraw.
    if (std::fabs(value - this->*own) <= Epsilon)
        return;
    // Stored before the update, because the product starts with the view's own factor.
    this->*own = value;
    updateCumulative(own, cumulative);
    redrawAll();
}

// The product of the factor up the parent views; a change goes on to the
// child views, and stops at every subtree whose value stays.
void CViewBasePlacement::updateCumulative(double CViewBasePlacement::*own, double CViewBasePlacement::*cumulative)
{
    const double old = this->*cumulative;
    double product = 1.0;
    // Multiplied afresh from this view up to the root, so rounding errors do not build up over
    // repeated changes. Factors of 0.5 here, 0.5 on the parent and 1 on the root give 0.25.
    for (const CViewBasePlacement* view = this; view; view = view->parentView)
        product *= view->*own;
    this->*cumulative = product;
    // If a parent is at 0, changing this view from 1 to 0.5 leaves the product at 0, and the walk
    // ends here without visiting the children.
    if (std::fabs(product - old) <= Epsilon)
        return;
    for (int i = 0; i < getChildCount(); ++i)
        if (auto* child = dynamic_cast<CViewBasePlacement*>(getChild(i)))
            child->updateCumulative(own, cumulative);
}

// Visibility and disabled state ----------------------------------------------

unsigned long CViewBasePlacement::attrIsHidden()
{
    const bool hidden = getBoolAttribute(CString(AttrIsHidden), false);
    // The flags are opposites, so hidden differing from visible means that nothing changes. A
    // visible view with hidden false returns here; with hidden true it goes on.
    if (hidden != area->getIsVisible())
        return 0;
    // The area is switched first, so handleVisibilityUpdate already sees the new visibility.
    area->setVisibility(!hidden);
    if (const unsigned long error = handleVisibilityUpdate())
        return TUL_PASS_ERROR(error, getFullName());
    return 0;
}

unsigned long CViewBasePlacement::attrIsVisible()
{
    // Only writes the inverse into is-hidden, 0 for visible and 1 for not, so is-hidden stays the
    // one attribute that holds the state. A missing value counts as not visible.
    const bool visible = getBoolAttribute(CString(AttrIsVisible), false);
    if (const unsigned long error = setAttribute(CString(AttrIsHidden), visible ? 0 : 1, true))
        return TUL_PASS_ERROR(error, getFullName());
    return 0;
}

unsigned long CViewBasePlacement::attrIsDisabled()
{
    if (const unsigned long error = setIsDisabled(getBoolAttribute(CString(AttrIsDisabled), false)))
        return TUL_PASS_ERROR(error, getFullName());
    return 0;
}

bool CViewBasePlacement::getIsDisabled() const
{
    // A view counts as disabled as soon as it or one of its parents is. Nothing is cached, so
    // disabling a parent takes effect below it without touching the children's own flags.
    for (const CViewBasePlacement* view = this; view; view = view->parentView)
        if (view->isDisabled)
            return true;
    return false;
}

unsigned long CViewBasePlacement::setIsDisabled(bool disabled)
{
    // Compares the view's own flag, not the inherited state, so the steps below also run when a
    // parent has already disabled the view.
    if (disabled == isDisabled)
        return 0;
    // Set before the event, so the mouse-exit handlers see the new state. If the event fails, the
    // flag stays changed and the redraws are skipped.
    isDisabled = disabled;
    if (const unsigned long error = runEvent(CString(EventMouseExit)))
        return TUL_PASS_ERROR(error, getFullName());
    // The children are redrawn too, because getIsDisabled makes them follow this view's flag.
    redrawAll();
    redrawAllChilds();
    return 0;
}

// Redraw requests ------------------------------------------------------------

void CViewBasePlacement::redrawAll()
{
    prepareFrame = 0;
    redrawPending = true;
    // There is no area before init; the request is then recorded in the flag alone.
    if (area)
        area->addToRedrawList();
}

void CViewBasePlacement::redrawAllChilds()
{
    // Goes down the whole subtree but leaves out the view itself, so callers that want both also
    // call redrawAll. A child that is not a view ends the walk on its branch.
    for (int i = 0; i < getChildCount(); ++i)
        if (auto* child = dynamic_cast<CViewBasePlacement*>(getChild(i))) {
            child->redrawAll();
            child->redrawAllChilds();
        }
}

void CViewBasePlacement::redrawArea(const CRectangle& r)
{
    // Rejects empty and negative sizes, and requests made before the area exists.
    if (r.width < MinLength || r.height < MinLength || !area)
        return;
    if (dirtyRects.getCount() > 0 && redrawPending)
        return;
    prepareFrame = 0;
    const CRectangle& total = area->getTotalArea();
    // The rectangle comes in relative to the view and is stored in the area's coordinates: one at
    // 5, 5 in a view at 100, 40 becomes 105, 45 with its size unchanged. The list owns the copy
    // until clearRedrawRequests or the destructor deletes it.
    dirtyRects.add(new CRectangle{total.x + r.x, total.y + r.y, r.width, r.height});
    area->addToRedrawList();
}

void CViewBasePlacement::clearRedrawRequests()
{
    // Resets both kinds of request, the full redraw and the single rectangles. The list holds
    // plain pointers, so each rectangle is deleted before the list is emptied.
    redrawPending = false;
    for (int i = dirtyRects.getCount() - 1; i >= 0; --i)
        delete dirtyRects[i];
    dirtyRects.clear();
}

} // namespace tul
