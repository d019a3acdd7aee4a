#include <memory>
#include <string>

#include "writer_fixture.h"

namespace writer_test {
namespace {

class PropertyWriterTest : public ::testing::Test {
  protected:
    /// The properties of `object` as the writer writes them from `column`.
    std::string props(const HX_OBJECT& object, uint8_t opened = 0, int32_t column = 0) {
        ScratchWriter out(dir);
        out.writer.set_position(column, 0);
        last_opened = opened;
        out.writer.write_props(&object, &last_opened);
        return out.bytes();
    }

    /// An object that carries nothing but the properties it is given.
    HX_OBJECT& bag(const char* name) { return *library.create_design(name); }

    MsgCapture capture;
    ScratchDir dir;
    HX_LIBRARY library{"bags", 1};
    HX_OBJECT& object = bag("object");
    uint8_t last_opened = 0;
};

TEST_F(PropertyWriterTest, ValuesOfEveryWrittenKind) {
    object.create_prop("F", HX_PROP_FLAG);
    object.create_prop("INIT", -3);
    object.create_prop("S2", "a b", 1);
    object.create_prop("S4", "v", 1);
    object.create_prop(HX_PROPERTY::make_timing("MAXDELAY", {2, 5, HX_UNIT_NS}), nullptr);
    object.create_prop(HX_PROPERTY::make_timing("SETUP", {}), nullptr);
    // Timing strings and parameters are quoted only where a bare word would
    // not read back whole.
    object.create_prop(HX_PROPERTY::make_text("TIMESPEC", HX_PROP_TIMINGSTR, "TS a"), nullptr);
    object.create_prop(HX_PROPERTY::make_text("P", HX_PROP_PARAM, "x y"), nullptr);
    object.create_prop("CREATE_TIMESTAMP", "t", 1);  // skipped only as an integer
    object.create_prop("G", HX_PROP_FLAG);
    // A list breaks between properties, a flag in an open list being a pair.
    const std::string list =
        "F INIT=-3 S2=\"a b\" S4=v MAXDELAY=2:5ns SETUP=: TIMESPEC=\"TS a\" "
        "P=\"@x y\"\r\n CREATE_TIMESTAMP=t G";
    EXPECT_EQ(props(object), " (" + list);
    EXPECT_EQ(last_opened, 1);
    EXPECT_EQ(props(object, 1), " " + list);
    HX_OBJECT& flag = bag("flag");
    flag.create_prop("ABCDEFGHI", HX_PROP_FLAG);
    EXPECT_EQ(props(flag, 1, 70), " ABCDEFGHI");
    EXPECT_EQ(props(flag, 1, 71), "\r\n ABCDEFGHI");
    EXPECT_EQ(props(flag, 0, 70), "\r\n (ABCDEFGHI");
}

// Six decimals where they read back as the same value, else the shortest text.
TEST_F(PropertyWriterTest, Floats) {
    char name[] = "A";
    for (const double value : {0.1, -0.0, 1e20, 1e-9, -1e-300, 0.1234567, 1.0 / 3}) {
        object.create_prop(HX_PROPERTY::make_float(name, value), nullptr);
        ++name[0];
    }
    EXPECT_EQ(props(object),
              " (A=0.100000 B=-0.000000 C=100000000000000000000.000000 D=1e-09 "
              "E=-1e-300\r\n F=0.1234567 G=0.3333333333333333");
}

// The lowest integer stands for "unset" on reading: a predefined integer
// property holding it is refused there, while any other name reads as text.
TEST_F(PropertyWriterTest, TheUnsetIntegerOfAPredefinedNameIsCounted) {
    object.create_prop(HX_PROPERTY::make_int("DRIVE", INT32_MIN), nullptr);
    object.create_prop(HX_PROPERTY::make_int("FANOUT", INT32_MIN + 1), nullptr);
    object.create_prop(HX_PROPERTY::make_int("X", INT32_MIN), nullptr);
    ScratchWriter out(dir);
    out.writer.write_props(&object, &last_opened);
    EXPECT_EQ(out.bytes(), " (DRIVE=-2147483648 FANOUT=-2147483647 X=-2147483648");
    EXPECT_EQ(out.writer.unreadable_names(), 1u);
    EXPECT_EQ(out.writer.first_unreadable(), "DRIVE");
}

// The reader refuses a property without a name: one is written all the same
// and counted.
TEST_F(PropertyWriterTest, APropertyWithoutANameIsCounted) {
    object.create_prop(HX_PROPERTY::make_text("", HX_PROP_PARAM, "two words"), nullptr);
    ScratchWriter out(dir);
    out.writer.write_props(&object, &last_opened);
    EXPECT_EQ(out.bytes(), R"( (""="@two words")");
    EXPECT_EQ(out.writer.unreadable_names(), 1u);
}

TEST_F(PropertyWriterTest, SkippedPropertiesOpenNoListAndSayWhy) {
    HX_OBJECT& stamped = bag("stamped");
    HX_OBJECT& reference = bag("reference");
    HX_OBJECT& pinref = bag("pinref");
    HX_OBJECT& odd = bag("odd");
    stamped.create_prop("CREATE_TIMESTAMP", 12345);
    reference.create_prop(HX_PROPERTY::make_object("REF", &object), nullptr);
    HX_PROP_PINREF_DATA record;
    record.pin = 0;
    pinref.create_prop(HX_PROPERTY::make_pinref("CLKREF", record), nullptr);
    odd.create_prop(std::make_unique<HX_PROPERTY>("ODD", static_cast<HX_PROP_TYPE>(9)), nullptr);
    const std::pair<const HX_OBJECT*, std::vector<Report>> cases[] = {
        {&stamped, {}},
        {&reference, one(PORT_MSG_WARNING, kWriter, "Unable to write out OBJECT prop.\n")},
        // Only pins have a block to name the pin in.
        {&pinref,
         one(PORT_MSG_ERROR, kWriter, "Ignoring pinref property found on non-block object\n")},
        {&odd, one(PORT_MSG_FATAL, kWriter, "invalid property type.\n")},
    };
    for (const auto& [holder, expected] : cases) {
        capture.clear();
        EXPECT_EQ(props(*holder), "");
        EXPECT_EQ(last_opened, 0);
        EXPECT_EQ(reports(capture), expected);
    }
    EXPECT_EQ(capture.exits(), std::vector<int>{2});
}

}  // namespace
}  // namespace writer_test
