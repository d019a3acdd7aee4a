// Text files in: several files, the designs a stored design leaves out, and
// the stop after an invalid device name.
#include "builder_fixture.h"

namespace builder_test {
namespace {

const char* const kClean = "DESIGN top { BLOCK top 1 { PIN a (TYPE=IN CONN=a) } }\n";

// The tool tests check the names, status lines and reports of several inputs.
TEST_F(BuilderTest, SeveralFilesMakeOneLibraryAndAFailedReadLeavesNothingToStore) {
    ScratchDir::write_file(dir.file("top.vrx"), kClean);
    ScratchDir::write_file(dir.file("bad.vrx"), "DESIGN c {\n}\n");
    DARRAY_NAME names;
    for (const char* name : {"top", "bad"})
        names.add(dir.file(name).c_str());
    EXPECT_EQ(vrx.vrx_read(names, 0, 0, 0), VX_PARSE_ERROR);
    EXPECT_STREQ(vrx.get_library()->get_name(), "top");
    EXPECT_EQ(vrx.get_library()->design_count(), 2u);
    EXPECT_EQ(vrx.vrx_read(dir.file("missing").c_str(), 1, 0, 0), VX_FILE_ERROR);
    EXPECT_EQ(vrx.get_design(), nullptr);  // nothing of the earlier read is left to store
    EXPECT_EQ(vrx.hxb_write(nullptr), VX_FILE_ERROR);
}

TEST_F(BuilderTest, DesignsReadButNotPartOfTheStoredDesignAreNamed) {
    // a is part of top through b; the four after b are not.
    std::string text = "DESIGN a { BLOCK x 0 } DESIGN b { BLOCK b 0 BLOCK a }\n";
    for (const char* name : {"c", "d", "e", "f"})
        text += std::string("DESIGN ") + name + " { BLOCK x 0 }\n";
    text += "DESIGN top { BLOCK top 0 BLOCK b }\n";
    EXPECT_EQ(read(text), VX_OK);
    EXPECT_EQ(own_texts(PORT_MSG_WARNING),
              std::vector<std::string>{"4 designs read are not part of the stored design 'top' "
                                       "(neither grafted nor instantiated into it): 'c', 'd', "
                                       "'e' and 1 more; the input may be cut short\n"});
}

// The flag is process-wide and stays set: the test ends in a child process.
TEST_F(BuilderTest, EmptyPhysicalAfterAnInvalidLogPmEndsTheRun) {
    const auto run = [this] {
        read("(LOG_PM=qx99)\nDESIGN d {\n BLOCK d 1 (PHYSICAL) { PIN a (TYPE=IN CONN=a) }\n}\n");
        const bool stopped =
            reports() ==
                std::vector<std::string>{
                    "W1 invalid LOG_PM library property 'qx99' ignored\n",
                    "E3 Empty PHYSICAL property found in design 'd', but library's LOG_PM "
                    "value could not be validated. If the LOG_PM value is valid, the "
                    "problem is most likely that the <pmname>.acd file was not in place "
                    "when the LOG_PM property was processed.\n"} &&
            capture.exits() == std::vector<int>{2};
        std::_Exit(stopped ? 0 : 1);
    };
    EXPECT_EXIT(run(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace builder_test
