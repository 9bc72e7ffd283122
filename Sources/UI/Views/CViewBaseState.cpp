/*
 * Combines a view's own values with those of its active states and moves the view to the result,
 * at once or over time. Setting or unsetting a state edits the active set, and parseState then
 * rebuilds the whole result from the captured base values. Opacity, width and height glide
 * separately, colour state and image range share one morph, and other attributes are written
 * directly. While a transition runs, onTimer advances it on the window's render event and runs the
 * state-ready commands once both kinds have stopped. Commands, listed per event name, can in turn
 * send events, change states or write attributes.
 */
#include "UI/Views/CViewBaseState.h"

#include "Core/CConsole.h"
#include "Core/CObjectMessages.h"
#include "Core/CSharedAttribute.h"
#include "Core/NumberFormat.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace tul {

namespace {

// parseState compares keys with the first five names: the first two feed the morph, while opacity,
// width and height each have a glide of their own.
constexpr char AttrColorState[] = "color-state";
constexpr char AttrImageSetRange[] = "image-set-range";
constexpr char AttrOpacity[] = "opacity";
constexpr char AttrWidth[] = "width";
constexpr char AttrHeight[] = "height";
constexpr char AttrDuration[] = "duration";
constexpr char AttrMorphDuration[] = "morph-duration";
constexpr char AttrStateName[] = "state-name";
constexpr char AttrWindow[] = "window";
constexpr char ParamState[] = "state";
constexpr char EventRender[] = "render";
constexpr char HandlerTimer[] = "timer";
constexpr char CommandStateReady[] = "state-ready";
constexpr char PercentPattern[] = "*%";

// The attributes of a view command.
constexpr char CmdConditionStateSet[] = "condition-state-set";
constexpr char CmdConditionStateUnset[] = "condition-state-unset";
constexpr char CmdRunEvent[] = "run-event";
constexpr char CmdRunEventTarget[] = "run-event-target";
constexpr char CmdRunEventForwardParams[] = "run-event-forward-params";
constexpr char CmdRunEventParams[] = "run-event-params";
constexpr char CmdSetState[] = "set-state";
constexpr char CmdUnsetState[] = "unset-state";
constexpr char CmdToggleState[] = "toggle-state";
constexpr char CmdStateTarget[] = "state-target";
constexpr char CmdToggleAttr[] = "toggle-attr";
constexpr char CmdToggleAttrTarget[] = "toggle-attr-target";
constexpr char CmdResetSharedAttr[] = "reset-shared-attr";
constexpr char SharedDefValue[] = "def-value";

constexpr char LogTargetNotFound[] = "Target not found: '%s'";

// A morph step ends once its eased progress passes this; the rest is skipped.
constexpr double MorphStepEnd = 0.95;

// The eased position of t (0 to 1) on half a sine wave.
double eased(double t) { return (std::sin(t * std::numbers::pi - std::numbers::pi / 2) + 1.0) * 0.5; }

// The position of Time between start and end, held within 0 to 1: start 2, end 4 and Time 3 give
// 0.5. The end must lie after the start, since equal values would divide by zero; both callers
// test for that first.
double progressAt(double start, double end)
{
    return std::clamp((CViewBaseState::Time - start) / (end - start), 0.0, 1.0);
}

// Removes a trailing "%" and tells whether there was one.
bool takePercent(CString& text)
{
    // Text without the sign is left untouched, so "50%" becomes "50" with true and "50" stays "50"
    // with false.
    if (!text.doPatternMatch(CString(PercentPattern), 0, 0))
        return false;
    text = text.substr(0, text.getLength() - 1);
    return true;
}

// An absent attribute reads as 0, which for a duration means no glide.
double attributeDouble(const CObject::CAttributeMap& map, const char* name)
{
    const auto* node = map.findNode(CString(name));
    return node ? node->value.getDouble(0.0) : 0.0;
}

// A value for which getString gives null reads as empty text, so callers need no null check.
CString attributeText(const CAttribute& value)
{
    const CString* text = value.getString();
    return text ? *text : CString::EmptyString;
}

// Compares addresses and never looks into the item, so it can be asked about a command that has
// already been released.
bool isListed(const CArray<CObject*, 4 * sizeof(CObject*)>& list, const CObject* item)
{
    for (int i = 0; i < list.getCount(); ++i)
        if (list[i] == item)
            return true;
    return false;
}

} // namespace

// The clock shared by all views. Transition starts, ends and durations are in its unit, and the
// code here only reads it, so transitions stand still while it does not move.
double CViewBaseState::Time = 0.0;

// Initialisation --------------------------------------------------------------

unsigned long CViewBaseState::init()
{
    if (const unsigned long error = CViewBasePlacement::init())
        return TUL_PASS_ERROR(error, getFullName());
    // These two values are the look of the view without states; parseState reaches them again
    // through the base attributes.
    baseState.colorState = readOptionalString(AttrColorState);
    baseState.imageSetRange = readOptionalString(AttrImageSetRange);
    // The morph counts as idle while from and to carry the same state names, so filling all three
    // from one value starts it at rest.
    morph.from = baseState;
    morph.to = baseState;
    morph.target = baseState;
    return 0;
}

unsigned long CViewBaseState::initChilds()
{
    if (const unsigned long error = CObject::initChilds())
        return TUL_PASS_ERROR(error, getFullName());
    // The first combined result is applied after the children's initialisation. States set before
    // then were only recorded, and this call takes them in.
    if (const unsigned long error = parseState(false))
        return TUL_PASS_ERROR(error, getFullName());
    return 0;
}

// The root view's "window" attribute names the object whose render event drives the transitions.
// Listening and unlistening both ask here, so they address the same object as long as that
// attribute stays unchanged.
CString CViewBaseState::getWindowPath() const
{
    return rootView ? rootView->readOptionalString(AttrWindow) : CString::EmptyString;
}

// State objects ---------------------------------------------------------------

void CViewBaseState::addViewState(const CString& name, CObject* state)
{
    // A second state with the same name replaces the first. The table keeps a plain pointer and
    // deletes nothing, so a state has to be removed before it is destroyed.
    stateTable.insertNode(name)->value = state;
    // Works on a copy, because the name is deleted from it and the state object must keep its own.
    CAttributeMap overrides = state->getAttributes();
    overrides.deleteKey(CString(ObjectTexts::NameAttr));
    for (const auto* node = overrides.firstNode(); node; node = overrides.nextNode(node)) {
        if (node->key.isWord(AttrStateName))
            continue;
        // For each attribute the state overrides, the view's present value is captured. parseState
        // starts from these values, which is how an attribute returns to its old value once the
        // state is unset.
        baseAttributes.insertNode(node->key)->value.setString(getStringAttribute(node->key, CString::EmptyString));
    }
}

void CViewBaseState::removeViewState(const CString& name, const CObject* state)
{
    // The pointer is compared as well as the name, so removing a replaced state leaves its
    // successor registered. The captured base values stay, and parseState goes on writing them.
    if (const auto* node = stateTable.findNode(name); node && node->value == state)
        stateTable.deleteKey(name);
}

const CObject* CViewBaseState::findViewState(const CString& name) const
{
    const auto* node = stateTable.findNode(name);
    return node ? node->value : nullptr;
}

// Setting and combining -------------------------------------------------------

unsigned long CViewBaseState::setState(const CString& names, bool immediate)
{
    // Empty text returns before any parse, so it does not restart transitions.
    if (names.isEmpty())
        return 0;
    CStructArray<CString, 32> pieces;
    names.split(pieces, ' ', true);
    // activeStates serves as a set: naming a state twice leaves one entry. The parse below runs
    // even if nothing new was added.
    for (int i = 0; i < pieces.getCount(); ++i)
        activeStates.insertNode(pieces[i])->value = true;
    if (const unsigned long error = parseState(immediate))
        return TUL_PASS_ERROR(error, getFullName());
    return 0;
}

unsigned long CViewBaseState::unsetState(const CString& names, bool immediate)
{
    if (names.isEmpty())
        return 0;
    CStructArray<CString, 32> pieces;
    names.split(pieces, ' ', true);
    // All names are taken out before the single parse, so the view does not pass through the
    // combinations in between.
    for (int i = 0; i < pieces.getCount(); ++i)
        activeStates.deleteKey(pieces[i]);
    if (const unsigned long error = parseState(immediate))
        return TUL_PASS_ERROR(error, getFullName());
    return 0;
}

unsigned long CViewBaseState::toggleState(const CString& name, bool immediate)
{
    const unsigned long error = isStateActive(name) ? unsetState(name, immediate) : setState(name, immediate);
    if (error)
        return TUL_PASS_ERROR(error, getFullName());
    return 0;
}

unsigned long CViewBaseState::onSetState(CAttributeMap& params)
{
    // insertNode adds an empty entry if the event brought no "state" parameter; the text is then
    // empty and setState does nothing.
    const CString names = attributeText(params.insertNode(CString(ParamState))->value);
    if (const unsigned long error = setState(names, false))
        return TUL_PASS_ERROR(error, getFullName());
    return 0;
}

unsigned long CViewBaseState::onUnsetState(CAttributeMap& params)
{
    const CString names = attributeText(params.insertNode(CString(ParamState))->value);
    if (const unsigned long error = unsetState(names, false))
        return TUL_PASS_ERROR(error, getFullName());
    return 0;
}

// Rebuilds the result from scratch on each call instead of undoing single states. The first half
// collects values in a local map, the second applies them, so an attribute set by several states
// is written once, with its final value.
unsigned long CViewBaseState::parseState(bool immediate)
{
    // Before this stage nothing is applied, but the names already stand in activeStates and count
    // in the next parse.
    if (getState() < StateAfterInitChilds)
        return 0;
    // Combine: the view's own values, then every active state in key order.
    CAttributeMap result = baseAttributes;
    // Durations come from the captured base values, not from the view, because the apply loop
    // below can write a state's durations onto the view itself.
    double simpleDuration = attributeDouble(baseAttributes, AttrDuration);
    double morphDuration = attributeDouble(baseAttributes, AttrMorphDuration);
    CString stateNames;
    for (const auto* active = activeStates.firstNode(); active; active = activeStates.nextNode(active)) {
        if (!stateNames.isEmpty())
            stateNames.append(" ");
        stateNames.append(active->key);
        // An active name without a state object still enters stateNames, and so still counts as a
        // change for the morph, but it overrides nothing.
        const CObject* state = findViewState(active->key);
        if (!state)
            continue;
        // The last active state with an object decides both durations, even by leaving them out:
        // after a state with duration 200, one without the attribute sets 0.
        simpleDuration = state->getDoubleAttribute(CString(AttrDuration), 0.0);
        morphDuration = state->getDoubleAttribute(CString(AttrMorphDuration), 0.0);
        const CAttributeMap& overrides = state->getAttributes();
        for (const auto* node = overrides.firstNode(); node; node = overrides.nextNode(node)) {
            if (node->key.isWord(ObjectTexts::NameAttr) || node->key.isWord(ObjectTexts::FullNameAttr))
                continue;
            CAttribute& entry = result.insertNode(node->key)->value;
            if (!node->key.isWord(AttrColorState)) {
                // Later states overwrite earlier ones here, so the order of the names settles
                // conflicts. Only the colour state accumulates: base "Normal" with "Hover" gives
                // "NormalHover", and a following "/Down" leaves just "Down".
                entry = node->value;
                continue;
            }
            // "/Hover" starts the colour state over; "Hover" is appended.
            const CString value = attributeText(node->value);
            CString combined;
            if (value.getLength() > 0 && value.getCharAt(0) == '/') {
                combined = value.substr(1, -1);
            } else {
                combined = attributeText(entry);
                combined.append(value);
            }
            entry.setString(combined);
        }
    }
    if (immediate) {
        simpleDuration = 0.0;
        morphDuration = 0.0;
    }
    // Apply.
    CMorphState requested = morph.from;
    requested.stateNames = stateNames;
    bool morphRequested = false;
    for (const auto* node = result.firstNode(); node; node = result.nextNode(node)) {
        const CString value = attributeText(node->value);
        unsigned long error = 0;
        if (node->key.isWord(AttrColorState)) {
            requested.colorState = value;
            morphRequested = true;
        } else if (node->key.isWord(AttrImageSetRange)) {
            requested.imageSetRange = value;
            morphRequested = true;
        } else if (node->key.isWord(AttrOpacity)) {
            error = startSimpleTransition(simpleTransitions.opacity, node->key, value, simpleDuration);
        } else if (node->key.isWord(AttrWidth)) {
            error = startSimpleTransition(simpleTransitions.width, node->key, value, simpleDuration);
        } else if (node->key.isWord(AttrHeight)) {
            error = startSimpleTransition(simpleTransitions.height, node->key, value, simpleDuration);
        } else {
            // Everything else, "duration" and "morph-duration" included, takes effect at once as
            // text.
            error = setAttribute(node->key, value, true);
        }
        if (error)
            return TUL_PASS_ERROR(error, getFullName());
    }
    // Started after the loop, so that colour state and image range travel in one request whichever
    // key comes first.
    if (morphRequested)
        if (const unsigned long error = startMorphTransition(requested, morphDuration))
            return TUL_PASS_ERROR(error, getFullName());
    return 0;
}

// Transitions -----------------------------------------------------------------

unsigned long CViewBaseState::awaitTransitions(bool running)
{
    // With nothing left to wait for, the state-ready commands run straight away instead of at a
    // later render event.
    if (running) {
        // A second listen to the same window and event adds nothing.
        listenObject(getWindowPath(), CString(EventRender), CString(HandlerTimer));
        return 0;
    }
    if (const unsigned long error = runCommand(CString(CommandStateReady)))
        return TUL_PASS_ERROR(error, getFullName());
    return 0;
}

unsigned long CViewBaseState::startSimpleTransition(CSimpleTransition& transition, const CString& attribute,
                                                    const CString& value, double duration)
{
    transition.attribute = attribute;
    transition.done = false;
    transition.startTime = Time;
    transition.endTime = Time + duration;
    // The start value is what the view shows now, not the old target. A glide interrupted at width
    // 150 on its way to 200 therefore continues from 150.
    CString current = getStringAttribute(attribute, CString::EmptyString);
    CString target = value;
    transition.fromIsPercent = takePercent(current);
    transition.toIsPercent = takePercent(target);
    transition.from = current.getDouble(0.0);
    transition.to = target.getDouble(0.0);
    if (transition.fromIsPercent != transition.toIsPercent) {
        // Between a percentage and a plain number there is nothing to glide
        // through: the target is written at once, in its own unit.
        transition.fromIsPercent = transition.toIsPercent;
        transition.from = transition.to;
        transition.value = transition.to;
        // Marked as done and written here, so the advance below passes over it.
        transition.done = true;
        if (const unsigned long error = writeSimpleValue(transition))
            return TUL_PASS_ERROR(error, getFullName());
    }
    simpleTransitionsRunning = true;
    if (const unsigned long error = advanceSimpleTransitions())
        return TUL_PASS_ERROR(error, getFullName());
    if (const unsigned long error = awaitTransitions(simpleTransitionsRunning))
        return TUL_PASS_ERROR(error, getFullName());
    return 0;
}

// Sets running to true but never to false, so one flag can collect the answer over several
// transitions; the caller clears it first.
unsigned long CViewBaseState::advanceSimpleTransition(CSimpleTransition& transition, bool& running)
{
    if (transition.done)
        return 0;
    // Without a duration the target is used directly, which keeps progressAt from dividing by
    // zero. Otherwise, going from 100 to 200 over 4 units, after 1 unit the eased position is
    // about 0.146 and the value about 114.6.
    double value = transition.to;
    if (transition.endTime - transition.startTime > 0.0)
        value = eased(progressAt(transition.startTime, transition.endTime)) * (transition.to - transition.from) +
                transition.from;
    // Capped at the target, not clamped: a glide toward a smaller value
    // shows its target from the first step on.
    transition.value = std::min(value, transition.to);
    // The comparison is strict: with duration 0 the end equals Time, so the target is written now
    // but the transition counts as running until the clock has moved on.
    if (transition.endTime < Time) {
        transition.value = transition.to;
        transition.done = true;
    } else {
        running = true;
    }
    if (const unsigned long error = writeSimpleValue(transition))
        return TUL_PASS_ERROR(error, getFullName());
    return 0;
}

// By now both unit flags agree, so one is enough. The "%" has to be put back because the next
// start reads this attribute to learn its unit.
unsigned long CViewBaseState::writeSimpleValue(const CSimpleTransition& transition)
{
    unsigned long error = 0;
    if (transition.fromIsPercent) {
        CString text = ftos(transition.value, 4);
        text.append("%");
        error = setAttribute(transition.attribute, text, true);
    } else {
        error = setAttribute(transition.attribute, transition.value, true);
    }
    if (error)
        return TUL_PASS_ERROR(error, getFullName());
    return 0;
}

// Starting one glide also advances the other two if they are under way. The flag is rebuilt from
// zero, so it ends up false only if all three are done.
unsigned long CViewBaseState::advanceSimpleTransitions()
{
    simpleTransitionsRunning = false;
    for (CSimpleTransition* transition :
         {&simpleTransitions.opacity, &simpleTransitions.width, &simpleTransitions.height})
        if (const unsigned long error = advanceSimpleTransition(*transition, simpleTransitionsRunning))
            return TUL_PASS_ERROR(error, getFullName());
    return 0;
}

// A request during a step waits in target. If "A" is moving to "A B" and the empty set is
// requested, the step to "A B" finishes first, then a second step leads to the empty set. The new
// duration applies to that second step, so even an immediate request does not cut the running one
// short.
unsigned long CViewBaseState::startMorphTransition(const CMorphState& state, double duration)
{
    if (morph.from.stateNames == morph.to.stateNames) {
        morph.to = state;
        morph.startTime = Time;
        morph.endTime = Time + duration;
    }
    // During a step only the target changes: the step finishes first.
    morph.target = state;
    morph.duration = duration;
    morphRunning = true;
    advanceMorphTransition();
    if (const unsigned long error = awaitTransitions(morphRunning))
        return TUL_PASS_ERROR(error, getFullName());
    return 0;
}

void CViewBaseState::advanceMorphTransition()
{
    // Equal names mean there is no step left to play. The last redraw shows the resting state.
    if (morph.from.stateNames == morph.to.stateNames) {
        morphRunning = false;
        redrawAll();
        return;
    }
    if (morph.endTime - morph.startTime > 0.0) {
        morph.progress = eased(progressAt(morph.startTime, morph.endTime));
        // Because of the easing, 0.95 is passed at about 86 percent of the step's duration, so a
        // step of 100 units ends after roughly 86.
        if (morph.progress <= MorphStepEnd) {
            redrawAll();
            return;
        }
    } else {
        morph.progress = 1.0;
    }
    // The step is complete; the next advance plays the target, if any.
    morph.from = morph.to;
    morph.to = morph.target;
    morph.startTime = Time;
    morph.endTime = Time + morph.duration;
    morph.progress = 0.0;
    redrawAll();
}

// Both kinds advance before the flags are tested, so the state-ready commands wait for the slower
// one.
unsigned long CViewBaseState::onTimer()
{
    if (morphRunning)
        advanceMorphTransition();
    if (simpleTransitionsRunning)
        if (const unsigned long error = advanceSimpleTransitions())
            return TUL_PASS_ERROR(error, getFullName());
    if (morphRunning || simpleTransitionsRunning)
        return 0;
    if (const unsigned long error = runCommand(CString(CommandStateReady)))
        return TUL_PASS_ERROR(error, getFullName());
    unlistenObject(getWindowPath(), CString(EventRender));
    return 0;
}

// Commands --------------------------------------------------------------------

void CViewBaseState::addViewCommand(const CString& event, CObject* command)
{
    // The first command for an event creates its list. Adding the same command again changes
    // nothing, so it runs once per event.
    CCommandList& list = commands.insertNode(event)->value;
    if (!isListed(list, command))
        list.add(command);
}

void CViewBaseState::removeViewCommand(const CString& event, CObject* command)
{
    auto* node = commands.findNode(event);
    if (!node)
        return;
    node->value.removeFirst(command);
    // An emptied list is dropped with its key, so a lookup finds a node only for events that have
    // commands.
    if (node->value.getCount() == 0)
        commands.deleteKey(event);
}

int CViewBaseState::getViewCommandCount(const CString& event) const
{
    const auto* node = commands.findNode(event);
    return node ? node->value.getCount() : 0;
}

unsigned long CViewBaseState::runCommand(const CString& event, const CAttributeMap* params)
{
    const auto* node = commands.findNode(event);
    if (!node)
        return 0;
    // The walk uses a copy, since a command may add or remove entries while it runs. One added
    // meanwhile waits for the next run of the event.
    const CCommandList walk = node->value;
    for (int i = 0; i < walk.getCount(); ++i) {
        // An earlier command may have released this one: only a command
        // still registered is touched.
        const auto* current = commands.findNode(event);
        if (!current || !isListed(current->value, walk[i]))
            continue;
        if (const unsigned long error = runOneCommand(walk[i], params))
            return TUL_PASS_ERROR(error, getFullName());
    }
    return 0;
}

// Both conditions must hold if both are given, and a command with either one is also held back
// during an animation. A command without conditions runs at any time. The four steps follow a
// fixed order, and an error ends the sequence.
unsigned long CViewBaseState::runOneCommand(CObject* command, const CAttributeMap* params)
{
    const CString conditionSet = command->getStringAttribute(CString(CmdConditionStateSet));
    if (!conditionSet.isEmpty() && (!isStateActive(conditionSet) || getIsAnimating()))
        return 0;
    const CString conditionUnset = command->getStringAttribute(CString(CmdConditionStateUnset));
    if (!conditionUnset.isEmpty() && (isStateActive(conditionUnset) || getIsAnimating()))
        return 0;
    if (const unsigned long error = runCommandEvent(command, params))
        return error;
    if (const unsigned long error = runCommandStates(command))
        return error;
    if (const unsigned long error = runCommandToggleAttr(command))
        return error;
    return runCommandResetShared(command);
}

unsigned long CViewBaseState::runCommandEvent(CObject* command, const CAttributeMap* params)
{
    const CString eventName = command->getStringAttribute(CString(CmdRunEvent));
    if (eventName.isEmpty())
        return 0;
    const CString targetPath = command->getStringAttribute(CString(CmdRunEventTarget));
    // The target path is resolved from this view, whereas the parameter source below is resolved
    // from the command.
    CObject* target = findObjectInternal(targetPath);
    CAttributeMap eventParams;
    const CString forwarded = command->getStringAttribute(CString(CmdRunEventForwardParams));
    if (params && !forwarded.isEmpty()) {
        CStructArray<CString, 32> names;
        forwarded.split(names, ' ', true);
        // A listed name that the event did not bring is left out rather than passed on empty.
        for (int i = 0; i < names.getCount(); ++i)
            if (const auto* param = params->findNode(names[i]))
                eventParams.insertNode(names[i])->value = param->value;
    }
    if (const CObject* source = command->findObjectInternal(command->getStringAttribute(CString(CmdRunEventParams)))) {
        // Assignment replaces the forwarded parameters, it does not merge: once a source object is
        // found, only its attributes are sent, without its name.
        eventParams = source->getAttributes();
        eventParams.deleteKey(CString(ObjectTexts::NameAttr));
    }
    // A missing target is logged but is no error, so the command's state and attribute steps still
    // run.
    if (!target) {
        echoMessage(getFullName(), LogTargetNotFound, targetPath.convertToASCII().getChars());
        return 0;
    }
    if (const unsigned long error = target->runEvent(eventName, eventParams))
        return TUL_PASS_ERROR(error, getFullName());
    return 0;
}

// Set, unset and toggle run in the order of the table and share one target path. A command that
// both sets and unsets "A" therefore leaves it inactive.
unsigned long CViewBaseState::runCommandStates(CObject* command)
{
    struct CStep {
        const char* attribute;
        unsigned long (CViewBaseState::*apply)(const CString&, bool);
    };
    static constexpr CStep Steps[] = {{CmdSetState, &CViewBaseState::setState},
                                      {CmdUnsetState, &CViewBaseState::unsetState},
                                      {CmdToggleState, &CViewBaseState::toggleState}};
    for (const CStep& step : Steps) {
        const CString names = command->getStringAttribute(CString(step.attribute));
        if (names.isEmpty())
            continue;
        const CString targetPath = command->getStringAttribute(CString(CmdStateTarget), CString("."));
        auto* target = dynamic_cast<CViewBaseState*>(findObjectInternal(targetPath));
        // A path that leads nowhere, or to an object without states, skips the step without a log
        // line.
        if (!target)
            continue;
        if (const unsigned long error = (target->*step.apply)(names, false))
            return TUL_PASS_ERROR(error, getFullName());
    }
    return 0;
}

unsigned long CViewBaseState::runCommandToggleAttr(CObject* command)
{
    const CString name = command->getStringAttribute(CString(CmdToggleAttr));
    if (name.isEmpty())
        return 0;
    CObject* target = findObjectInternal(command->getStringAttribute(CString(CmdToggleAttrTarget)));
    // Unlike the event step, a target that is not found falls back to this view.
    if (!target)
        target = this;
    // An absent attribute counts as false, so the first toggle writes 1 and the next one 0.
    const bool current = target->getBoolAttribute(name, false);
    if (const unsigned long error = target->setAttribute(name, current ? 0 : 1, true))
        return TUL_PASS_ERROR(error, getFullName());
    return 0;
}

unsigned long CViewBaseState::runCommandResetShared(CObject* command)
{
    const CString path = command->getStringAttribute(CString(CmdResetSharedAttr));
    if (path.isEmpty())
        return 0;
    // The cast gives null both for a missing object and for one of another type; either way there
    // is nothing to reset.
    auto* shared = dynamic_cast<CSharedAttribute*>(findObjectInternal(path));
    if (!shared)
        return 0;
    // The default is read from the shared attribute's own "def-value" at the time of the command,
    // so a changed default takes effect at the next reset.
    if (const unsigned long error = shared->setValue(shared->getStringAttribute(CString(SharedDefValue))))
        return TUL_PASS_ERROR(error, getFullName());
    return 0;
}

} // namespace tul
