// The visualization exchange with the editor link's client over the
// loopback: idle notices on its ticks, crafted data replies (held records,
// unknown kinds, read errors), the client's "clear", export slot names and
// the release (the product's exchange over the component:
// ParamUIComponentTest.cpp).

#include "VizExchangeTestSupport.h"

#include "Core/CMemoryReader.h"

#include <cstring>

namespace tul::test {
namespace {

// Little-endian reply bytes.
struct CReply {
    std::vector<unsigned char> bytes;

    CReply& int32(int32_t value)
    {
        for (int i = 0; i < 4; ++i)
            bytes.push_back(static_cast<unsigned char>(uint32_t(value) >> (8 * i)));
        return *this;
    }
    CReply& float64(double value)
    {
        uint64_t bits = 0;
        std::memcpy(&bits, &value, sizeof bits);
        for (int i = 0; i < 8; ++i)
            bytes.push_back(static_cast<unsigned char>(bits >> (8 * i)));
        return *this;
    }
    CReply& string(const std::string& text)
    {
        int32(int32_t(text.size()));
        bytes.insert(bytes.end(), text.begin(), text.end());
        return *this;
    }
    // A meter record frame: kind 0, body of 40 bytes.
    CReply& meter(int index, double time, int group = 0, int exportSlot = -1)
    {
        return int32(CAudioVizData::KindMeter).int32(40).int32(index).int32(group).int32(0).float64(time)
            .int32(exportSlot).float64(0.5).float64(0.25);
    }
    // A frame of a kind that the reader does not make (8 bytes of body).
    CReply& unknown() { return int32(7).int32(8).float64(0.0); }
};

class CVizExchangeTest : public CEditorTreeTest {
protected:
    void SetUp() override
    {
        CEditorTreeTest::SetUp();
        registerParamUITestClasses();
        ASSERT_EQ(errorMessage(ui->loadXMLData(CString("ParamUIObjects.xml"), false)), "");
        link = std::make_unique<CLoopbackLink>(ui, &transport);
        viz = makeChild<CVizExchange>(ui, CVizExchange::Tag, "viz-exchange",
                                      {{"viz-fps", "30.0"}, {"interface-client", "ui.interface-client"}});
        ASSERT_NE(viz, nullptr);
    }
    unsigned long reply(const CReply& data)
    {
        CMemoryReader reader(data.bytes.data(), int(data.bytes.size()));
        return viz->onVizData(reader);
    }
    void tick(int count)
    {
        for (int i = 0; i < count; ++i)
            ASSERT_EQ(errorMessage(viz->runEvent(CString("on-timer"))), "");
    }

    CLoopbackTransport transport;
    std::unique_ptr<CLoopbackLink> link;
    CVizExchange* viz = nullptr;
    CTestVizListener listener;
};

// At 30 a second the limit is 8 ticks: the notice comes at the ninth tick
// after the last record, once.
TEST_F(CVizExchangeTest, AnIdleListenerIsToldOnceAtTheNinthTick)
{
    EXPECT_EQ(viz->getVizFPS(), 30.0);
    EXPECT_EQ(viz->getIdleTickLimit(), 8);
    EXPECT_EQ(link->client->vizProcessor, viz);
    viz->registerVizListener(&listener, CString("meter"), -1, -1, -1);
    tick(20);
    EXPECT_EQ(listener.take(), Lines{}) << "cleared from the start";
    ASSERT_EQ(errorMessage(reply(CReply().float64(1.0).int32(1).string("meter").meter(0, 1.0).int32(0))), "");
    EXPECT_EQ(listener.take(), Lines{"meter i0 t1"});
    tick(8);
    EXPECT_EQ(listener.take(), Lines{});
    tick(1);
    EXPECT_EQ(listener.take(), Lines{"clear"});
    tick(20);
    EXPECT_EQ(listener.take(), Lines{});
}

// A record stamped at the reply's time goes at once; later ones wait for
// the reply whose time reaches them, smallest stamp first, before that
// reply's own records. Unknown kinds are passed over.
TEST_F(CVizExchangeTest, LaterRecordsAreHeldUntilTheirTime)
{
    viz->registerVizListener(&listener, CString("meter"), -1, -1, -1);
    ASSERT_EQ(errorMessage(reply(CReply()
                                     .float64(1.0)
                                     .int32(4)
                                     .string("meter")
                                     .meter(1, 3.0)
                                     .unknown()
                                     .meter(2, 2.0)
                                     .meter(3, 1.0)
                                     .int32(1)
                                     .string("nobody")
                                     .meter(4, 5.0)
                                     .int32(0))),
              "");
    EXPECT_EQ(listener.take(), Lines{"meter i3 t1"});
    EXPECT_EQ(viz->getHeldData().getCount(), 3);
    ASSERT_EQ(errorMessage(reply(CReply().float64(3.0).int32(1).string("meter").meter(5, 3.0).int32(0))), "");
    EXPECT_EQ(listener.take(), (Lines{"meter i2 t2", "meter i1 t3", "meter i5 t3"}));
    EXPECT_EQ(viz->getHeldData().getCount(), 1) << "the record under a name nobody listens to";

    // A read error ends the reply: what came before stays delivered.
    const CReply cut = CReply().float64(4.0).int32(2).string("meter").meter(6, 4.0);
    EXPECT_NE(errorMessage(reply(CReply(cut).int32(0).int32(40))), "");
    EXPECT_EQ(listener.take(), Lines{"meter i6 t4"});
}

// Export slot, group (own records only) and index filters.
TEST_F(CVizExchangeTest, ListenersTakeTheRecordsTheirFiltersAccept)
{
    CTestVizListener group0, slot2, index3;
    viz->registerVizListener(&group0, CString("m"), -1, 0, -1);
    viz->registerVizListener(&slot2, CString("m"), 2, 0, -1);
    viz->registerVizListener(&index3, CString("m"), -1, -1, 3);
    viz->registerVizListener(&index3, CString("m"), 2, 5, 5);
    EXPECT_EQ(viz->getListeners().findNode(CString("m"))->value.getCount(), 3) << "a second registration changes nothing";
    ASSERT_EQ(errorMessage(reply(CReply()
                                     .float64(9.0)
                                     .int32(4)
                                     .string("m")
                                     .meter(3, 1.0, 0)
                                     .meter(4, 1.0, 1)
                                     .meter(-1, 1.0, 1)
                                     .meter(7, 1.0, 1, 2)
                                     .int32(0))),
              "");
    EXPECT_EQ(group0.take(), (Lines{"m i3 t1"}));
    EXPECT_EQ(slot2.take(), (Lines{"m i7 t1"}));
    EXPECT_EQ(index3.take(), (Lines{"m i3 t1", "m i-1 t1"}));
    viz->unregisterVizListener(&slot2, CString("m"));
    viz->unregisterVizListener(&slot2, CString("m"));
    EXPECT_EQ(viz->getListeners().findNode(CString("m"))->value.getCount(), 2);
}

// The client's "clear" drops the held records and tells every listener,
// cleared ones too; after the release no reply reaches the exchange.
TEST_F(CVizExchangeTest, ClearAndRelease)
{
    viz->registerVizListener(&listener, CString("meter"), -1, -1, -1);
    ASSERT_EQ(errorMessage(reply(CReply().float64(1.0).int32(1).string("meter").meter(0, 2.0).int32(0))), "");
    link->client->clearClient();
    EXPECT_EQ(listener.take(), Lines{"clear"});
    EXPECT_EQ(viz->getHeldData().getCount(), 0);
    link->client->clearClient();
    EXPECT_EQ(listener.take(), Lines{"clear"});

    CReply names = CReply().int32(2).int32(3).string("Bus").int32(3).string("Keys");
    CMemoryReader reader(names.bytes.data(), int(names.bytes.size()));
    addListener("names", viz, CVizExchange::ExportSlotNamesChangedEvent);
    ASSERT_EQ(errorMessage(viz->onExportSlotNames(reader)), "");
    EXPECT_EQ(received().size(), 1u);
    ASSERT_EQ(viz->getExportSlotNames().getCount(), 1);
    EXPECT_EQ(toStdString(viz->getExportSlotNames().firstNode()->value), "Keys");

    viz->release();
    EXPECT_EQ(link->client->vizProcessor, nullptr);
}

} // namespace
} // namespace tul::test
