// libFuzzer target of the layout engine: each input is a program of layout
// operations on a tree of at most 48 areas (creation, removal, every setter
// with ordinary and extreme values, raw expression words, deferred updates),
// as placement attributes from a description would drive it. Errors and log
// lines are expected; crashes, leaks, endless loops and accesses outside
// the solver's storage are what it finds.

#include "Core/CErrorCodeInfo.h"
#include "Core/CLocalSettings.h"
#include "UI/Layout/CViewArea.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace {

using namespace tul;

// Turns input bytes into calls on a tree of layout areas. CInput hands the bytes out in order, and
// runProgram spends one on the operation, one on the area it applies to, then the operands that
// case reads. The areas share one update handler, and CNode adds to each the parent link and child
// count that decide whether it may be removed. After the last operation the tree is updated once
// more and taken down from the back, and the global UI scale is put back.
constexpr size_t MaxAreas = 48;

class CInput {
public:
    CInput(const uint8_t* data, size_t size) : data(data), size(size) {}
    bool empty() const { return position >= size; }
    // Past the end this answers 0, so an operation cut off in its operands still completes, and
    // value() then yields -160.
    uint8_t byte() { return position < size ? data[position++] : 0; }
    // Small integers mostly, now and then a value no description should
    // give.
    double value()
    {
        const uint8_t b = byte();
        switch (b) {
        case 250: return NAN;
        case 251: return INFINITY;
        case 252: return -INFINITY;
        case 253: return 1e30;
        case 254: return -1e30;
        case 255: return 0.00005;
        // Bytes 0 to 249 give -160 to 462.5 in steps of 2.5; 64 gives 0.
        default: return (int(b) - 64) * 2.5;
        }
    }

private:
    const uint8_t* data;
    size_t size;
    size_t position = 0;
};

struct CNode {
    std::unique_ptr<CViewArea> area;
    // Null for the root only. The pointer survives growth of the node list, because the list holds
    // nodes by pointer and never moves the nodes themselves.
    CNode* parent;
    int children = 0;
};

void runProgram(CInput& in)
{
    // Declared before the nodes so that it is destroyed after them; each area is given its
    // address.
    CViewAreaUpdateHandler handler;
    std::vector<std::unique_ptr<CNode>> nodes;
    nodes.push_back(std::make_unique<CNode>(CNode{std::make_unique<CViewArea>(&handler, nullptr, in.byte() & 1), nullptr}));
    // Each pass consumes at least the operation byte, so the loop ends with the input.
    while (!in.empty()) {
        const uint8_t op = in.byte();
        // The root is never removed, so the divisor is never 0. With 3 nodes, byte 50 picks index
        // 2.
        CNode& node = *nodes[in.byte() % nodes.size()];
        CViewArea* area = node.area.get();
        switch (op % 14) {
        case 0:
            if (nodes.size() < MaxAreas) {
                // A new node goes behind its parent, and erasing keeps the order, so children
                // follow their parents in the list; the teardown relies on this.
                nodes.push_back(std::make_unique<CNode>(
                    CNode{std::make_unique<CViewArea>(&handler, area, in.byte() & 1), &node}));
                ++node.children;
            }
            break;
        case 1: // areas go children first, as views do
            // The null parent test keeps the root alive.
            if (node.parent && node.children == 0) {
                // Must come before the erase, which destroys the node; node and area dangle from
                // then until the next pass.
                --node.parent->children;
                for (size_t i = 0; i < nodes.size(); ++i)
                    if (nodes[i].get() == &node) {
                        nodes.erase(nodes.begin() + long(i));
                        break;
                    }
            }
            break;
        case 2: area->setPlacement(CViewArea::CPlacement(in.byte() % 13)); break;
        case 3: {
            using Setter = void (CViewArea::*)(double);
            static constexpr Setter Sizes[] = {&CViewArea::setSizeXManual, &CViewArea::setSizeYManual,
                                               &CViewArea::setSizeXPercent, &CViewArea::setSizeYPercent,
                                               &CViewArea::setMinSizeXManual, &CViewArea::setMinSizeYManual,
                                               &CViewArea::setMinSizeXPercent, &CViewArea::setMinSizeYPercent,
                                               &CViewArea::setCompactSizeX, &CViewArea::setCompactSizeY};
            (area->*Sizes[in.byte() % std::size(Sizes)])(in.value());
            break;
        }
        case 4: {
            using Setter = void (CViewArea::*)();
            static constexpr Setter Sizes[] = {&CViewArea::setSizeXBalanced,    &CViewArea::setSizeYBalanced,
                                               &CViewArea::setSizeXCompact,     &CViewArea::setSizeYCompact,
                                               &CViewArea::setMinSizeXBalanced, &CViewArea::setMinSizeYBalanced,
                                               &CViewArea::setMinSizeXCompact,  &CViewArea::setMinSizeYCompact};
            (area->*Sizes[in.byte() % std::size(Sizes)])();
            break;
        }
        case 5: {
            using Setter = void (CViewArea::*)(double);
            static constexpr Setter Borders[] = {
                &CViewArea::setOuterBorderLeft, &CViewArea::setOuterBorderRight, &CViewArea::setOuterBorderTop,
                &CViewArea::setOuterBorderBottom, &CViewArea::setInnerBorderLeft, &CViewArea::setInnerBorderRight,
                &CViewArea::setInnerBorderTop, &CViewArea::setInnerBorderBottom, &CViewArea::setSpreadLeft,
                &CViewArea::setSpreadRight, &CViewArea::setSpreadTop, &CViewArea::setSpreadBottom,
                &CViewArea::setVirtualOffsetX, &CViewArea::setVirtualOffsetY, &CViewArea::setVirtualRatioX,
                &CViewArea::setVirtualRatioY, &CViewArea::setScrollerSizeX, &CViewArea::setScrollerSizeY,
                &CViewArea::setVirtualMinRatioX, &CViewArea::setVirtualMinRatioY};
            (area->*Borders[in.byte() % std::size(Borders)])(in.value());
            break;
        }
        case 6: area->setVisibility(in.byte() & 1); break;
        case 7: {
            // Gives -2 to 2. The two flag setters below take the lowest bit, so -1 and 1 mean
            // true, and -2, 0 and 2 false.
            const int alignment = int(in.byte() % 5) - 2;
            switch (in.byte() % 6) {
            case 0: area->setAlignmentX(alignment); break;
            case 1: area->setAlignmentY(alignment); break;
            case 2: area->setInlineAlignmentX(alignment); break;
            case 3: area->setInlineAlignmentY(alignment); break;
            case 4: area->setNewInlineRow(alignment & 1); break;
            default: area->setInlineChildsVertical(alignment & 1); break;
            }
            break;
        }
        case 8: area->setUnclipLevel(int(in.byte() % 5) - 2); break;
        // The target can be the area itself, an ancestor or a descendant. Removal looks only at
        // the child count, so a target may be deleted later.
        case 9: area->setMatchTarget(nodes[in.byte() % nodes.size()]->area.get()); break;
        case 10: { // raw words, indices anywhere
            CExpressionSystem::CExpression expression;
            // At most 23 words of two bytes each: if the first is a multiple of 3 the second is
            // taken whole (0 to 255), otherwise it is reduced to 0 to 12.
            for (int n = in.byte() % 24; n > 0; --n)
                expression.addElement(in.byte() % 3 == 0 ? in.byte() : in.byte() % 13);
            CExpressionSystem* system = area->getExpressionSystem();
            system->assignExpression(area->getVariableIndex(CViewArea::Variable(in.byte() % CViewArea::VariableCount)),
                                     expression);
            break;
        }
        case 11: area->addToUpdateList(); break;
        case 12: LocalSettings.uiScale = in.byte() & 1 ? 1.5 : 1.0; break;
        default: isError(area->updateDelayedOperations()); break;
        }
    }
    // Runs the updates still pending when the program did not end with one.
    isError(nodes.front()->area->updateDelayedOperations());
    // Popping from the back removes children before their parents, an order the vector's own
    // destructor does not promise.
    while (!nodes.empty())
        nodes.pop_back();
    // The setting is global and would otherwise carry over into the next input, making a finding
    // depend on earlier ones.
    LocalSettings.uiScale = 1.0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    CInput in(data, size);
    runProgram(in);
    return 0;
}
