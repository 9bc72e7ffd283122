/*
 * Prints the total and clip rectangles, z-index and cumulative opacity for a fixed list of view
 * paths, then the log; it makes no assertions, so the result is read from standard output.
 */
#include "RectangleTestSupport.h"
#include "ViewTestSupport.h"

#include <cstdio>

namespace tul::test {
namespace {

using CViewPlacementTest = CViewTreeTest;

TEST_F(CViewPlacementTest, Probe)
{
    for (const char* p : {"root", "root.half", "root.box", "root.box.filled", "root.box.filled.first", "root.box.filled.second", "root.box.filled.third", "root.box.twin",
                          "root.box.twin.third", "root.box.wide", "root.last"}) {
        CView* v = view(p);
        const CRectangle& t = v->getArea()->getTotalArea();
        const CRectangle& c = v->getArea()->getClipArea();
        std::printf("%s total %g %g %g %g clip %g %g %g %g z %d op %g\n", p, t.x, t.y, t.width, t.height, c.x, c.y,
                    c.width, c.height, v->getZIndex(), v->getCumulativeOpacity());
    }
    // Messages containing "attr not" are dropped, so that other messages stand out.
    for (auto& l : logSinceLoad())
        if (l.find("attr not") == std::string::npos) std::printf("LOG %s\n", l.c_str());
}

} // namespace
} // namespace tul::test
