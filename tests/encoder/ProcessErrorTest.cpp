/*
 * Makes Coder->Process() fail in many ways, through the input, the output, the encoder library and
 * the event handlers, and checks what a failed run leaves behind. Most failures are rows of a
 * table: Arrange prepares the fixture and returns the expected message, then Run processes the
 * file and checks the exception, the closed streams, the released files and the untouched old
 * output. The remaining tests need more than one row can say: a batch whose second file fails, an
 * output that is the input itself, a buffer too large for memory, and a file index beyond 16 bits.
 * They all build on the fake library and the temporary folder of the fixture.
 */
#include <sys/resource.h>

#include <fstream>
#include <functional>
#include <optional>

#include "OutputNames.h"
#include "ProcessFixture.h"

namespace {

#if defined(__SANITIZE_ADDRESS__)
// GCC announces the sanitizer by this macro, Clang through __has_feature. The latter is tested in
// a branch of its own because a compiler without it could not parse the call.
constexpr bool AddressSanitizer = true;
#elif defined(__has_feature)
constexpr bool AddressSanitizer = __has_feature(address_sanitizer);
#else
constexpr bool AddressSanitizer = false;
#endif

using Bytes = std::vector<std::uint8_t>;
using Lines = std::vector<std::string>;

struct ErrorCase {
    const char *What;
    std::function<std::string()> Arrange;  // sets up the run, gives the expected message
    // True when the failure must arrive as ELameError, false when it must be some other
    // std::exception.
    bool LameError;
};

class ProcessErrorTest : public ProcessTest {
protected:
    // Runs one row from a clean start. The order matters: reset, attach the recorders, let the row
    // arrange its files, and only then place an old output, because its name is not known earlier.
    void Run(const ErrorCase &C) {
        SCOPED_TRACE(C.What);
        ResetFake();
        Events.clear();
        // A new component drops the handlers, mode and VBR settings that an earlier row may have
        // set.
        Coder = std::make_unique<TLameCoder>(nullptr);
        std::filesystem::remove_all(Dir / "case");
        std::filesystem::create_directory(Dir / "case");
        // Comes before Arrange so that a row can replace one of the recording handlers with its
        // own.
        RecordEvents();
        const std::string Message = C.Arrange();
        // Count is checked first because reading Output(0) from an empty list raises an error. The
        // prefix keeps old bytes from being written to outputs such as /dev/full, which are not
        // files of this test.
        const bool OwnOutput =
            Coder->OutputFiles()->Count() > 0 && Output(0).rfind((Dir / "case") + "/", 0) == 0;
        // An old output where the folder is there: no error may touch it.
        const Bytes Old(100, 'o');
        // One row names an output in a folder that does not exist; no old file can be placed
        // there.
        const bool HasOld =
            OwnOutput && std::filesystem::is_directory(std::filesystem::path(Output(0)).parent_path());
        if (HasOld) WriteFileBytes(Output(0), Old);
        try {
            Coder->Process();
            ADD_FAILURE() << "no error";
        } catch (const ELameError &E) {
            // This handler stands before the one for std::exception, which would otherwise take
            // both kinds and lose the difference that LameError states.
            EXPECT_TRUE(C.LameError) << E.what();
            EXPECT_EQ(E.what(), Message);
        } catch (const std::exception &E) {
            EXPECT_FALSE(C.LameError) << E.what();
            EXPECT_EQ(E.what(), Message);
        }
        // Covers EndFile and EndProcess alike: neither may be raised for a run of one file that
        // failed.
        for (const auto &Line : Events) EXPECT_TRUE(Line.rfind("End", 0) != 0) << Line;
        // A refused beInitStream is counted as a call but opens nothing. When the configuration is
        // refused, one call minus one gives 0, and no beCloseStream is expected.
        const int Opened = Fake().Count("beInitStream") - (Fake().InitResult != BE_ERR_SUCCESSFUL ? 1 : 0);
        EXPECT_EQ(Fake().Count("beCloseStream"), Opened);
        const std::string In = (*Coder->InputFiles())[0];
        // One row names an input that does not exist, and a probe by opening it would wrongly
        // report it as still held.
        if (std::filesystem::exists(In)) {
            EXPECT_TRUE(Released(In));
        }
        if (HasOld) {
            EXPECT_EQ(ReadFileBytes(Output(0)), Old);
            EXPECT_TRUE(Released(Output(0)));
        }
        EXPECT_EQ(Temporaries(Dir / "case"), Lines{});
    }

    // Writes the bytes as a raw file and makes it the single input, which also fills in its output
    // name. Rows that change the output list therefore do so after calling this.
    std::string Raw(std::size_t Size) {
        const std::string Path = Input("case/in.raw", Pcm(Size));
        SetFiles({Path});
        return Path;
    }
    void OutputTo(const std::string &Path) {
        TStringList Out{Path};
        Coder->SetOutputFiles(&Out);
    }
};

TEST_F(ProcessErrorTest, EachRunErrorReleasesTheFileAndCarriesItsMessage) {
    const std::vector<ErrorCase> Cases = {
        {"a read that delivers less",
         [this] {
             const std::string In = Raw(48);
             // Raw stereo is read 16 bytes a chunk. The file is cut to 20 bytes after the first
             // chunk, so the second read asks for 16 bytes and finds 4.
             Coder->OnProgress = [In](TObject *, std::uint16_t) { std::filesystem::resize_file(In, 20); };
             return "Read Error";
         },
         true},
        {"the library refuses a chunk",
         [this] {
             Raw(48);
             Fake().FailEncodeAt = 1;
             // The largest 32-bit value shows that the result is printed as unsigned; as a signed
             // number it would read -1.
             Fake().EncodeResult = 4294967295u;
             return "beEncodeChunk failed 4294967295";
         },
         true},
        {"a chunk write that stores less",
         [this] {
             Raw(48);
             // On Linux every write to /dev/full fails for lack of space, which gives a write
             // error without filling a disk.
             OutputTo("/dev/full");
             return "Write Error";
         },
         true},
        {"the flush write stores less",
         [this] {
             Raw(48);
             // With no bytes from the chunks, the flush is the first thing written. Its message
             // differs from that of a chunk write in the case of one letter, "Write error" against
             // "Write Error".
             Fake().BytesPerChunk = 0;
             OutputTo("/dev/full");
             return "Write error";
         },
         true},
        {"the library refuses the configuration",
         [this] {
             Raw(48);
             Fake().InitResult = BE_ERR_UNSUPPORTED_RATE;
             return "beInitStream failed 2";
         },
         true},
        {"the library cannot give the final VBR frame",
         [this] {
             Raw(16);
             Coder->SetEnableVBR(LongTrue);
             // The frame is asked for after the flush, so the run fails when all the audio is
             // already written, and the old output must still survive.
             Fake().InfoTagResult = BE_ERR_INVALID_HANDLE;
             return "beInfoTagFrame failed 3";
         },
         true},
        {"WAVE with block align 0 and data",
         [this] {
             SetFiles({Input("case/in.wav", Wave(0, Pcm(8)))});
             return "Cannot encode file \"" + Dir / "case/in.wav" + "\". invalid block align 0";
         },
         true},
        {"no samples per chunk and data",
         [this] {
             Raw(8);
             Fake().ChunkSamples = 0;
             return "Zero chunk size";
         },
         true},
        {"an input that does not exist",
         [this] {
             SetFiles({Dir / "case/missing.raw"});
             return "Cannot open file \"" + Dir / "case/missing.raw" + "\". No such file or directory";
         },
         false},
        {"an output that cannot be created",
         [this] {
             Raw(8);
             OutputTo(Dir / "case/no/out.mp3");
             return "Cannot create file \"" + Dir / "case/no/out.mp3" + "\". No such file or directory";
         },
         false},
        {"no output name at the index",
         [this] {
             Raw(8);
             Coder->OutputFiles()->Clear();
             return "List index out of bounds (0)";
         },
         false},
        {"a raw stereo chunk beyond 16 bits",
         [this] {
             Raw(8);
             // A raw stereo chunk takes 2 bytes per sample counted here: 32768 * 2 = 65536, one
             // more than 16 bits hold.
             Fake().ChunkSamples = 32768;
             return "Range check error";
         },
         false},
        {"a raw mono chunk beyond 16 bits",
         [this] {
             Raw(8);
             Coder->SetMode(MONO);
             // Raw mono takes one byte per sample counted, so it needs 65536 to pass the same
             // limit.
             Fake().ChunkSamples = 65536;
             return "Range check error";
         },
         false},
        {"a WAVE chunk beyond 16 bits",
         [this] {
             SetFiles({Input("case/in.wav", Wave(4, Pcm(8)))});
             // With block align 4 a WAVE chunk takes 4 bytes per sample counted: 16384 * 4 =
             // 65536.
             Fake().ChunkSamples = 16384;
             return "Range check error";
         },
         false},
        {"a chunk beyond even 31 bits",
         [this] {
             Raw(8);
             // 0x40000000 * 2 is 0x80000000, one beyond the largest signed 32-bit number, so the
             // multiplication fails before the 16-bit range is looked at.
             Fake().ChunkSamples = 0x40000000;
             return "Integer overflow";
         },
         false},
        {"a short file taken for WAVE",
         [this] {
             Bytes Short = Wave(4, {});
             // Cuts into the 44-byte header but keeps the "WAVE" mark at offset 8, so the file is
             // recognised and then found too short.
             Short.resize(20);
             SetFiles({Input("case/in.wav", Short)});
             return "Cannot encode file \"" + Dir / "case/in.wav" + "\". truncated header";
         },
         true},
        {"data of 4 GiB",
         [this] {
             const std::string In = Raw(0);
             // Sets the length without writing data, so filesystems with sparse files spend next
             // to no space on it. 2^32 is the first size that 32 bits cannot hold.
             std::filesystem::resize_file(In, std::uintmax_t{1} << 32);
             return "Cannot encode file \"" + In + "\". more than 4 GiB of data";
         },
         true},
        {"a progress handler that fails",
         [this] {
             Raw(48);
             Coder->OnProgress = [](TObject *, std::uint16_t) { throw std::runtime_error("handler failed"); };
             return "handler failed";
         },
         false},
        {"a file handler that fails",
         [this] {
             Raw(48);
             Coder->OnBeginFile = [](TObject *, std::uint16_t, const std::string &) {
                 // The begin event comes before beInitStream, so here no stream has been opened
                 // and none may be closed.
                 throw EConvertError("handler failed");
             };
             return "handler failed";
         },
         false},
    };
    for (const auto &C : Cases) Run(C);
}

TEST_F(ProcessErrorTest, ASecondFileFailingLeavesTheFirstCompleteAndTheSecondsOldOutput) {
    const std::string A = Input("a.raw", Pcm(32)), B = Input("b.raw", Pcm(48));
    SetFiles({A, B});
    WriteFileBytes(Output(1), Bytes(10, 'o'));
    RecordEvents();
    auto Record = Coder->OnProgress;
    Coder->OnProgress = [&](TObject *S, std::uint16_t P) {
        Record(S, P);
        // Both files report through this handler; the current name picks out the second. After its
        // first 16 bytes B is cut to 20, so its next read falls short.
        if (LameCoderState::CurrentInputFile == B) std::filesystem::resize_file(B, 20);
    };
    try {
        Coder->Process();
        FAIL() << "no error";
    } catch (const ELameError &E) {
        EXPECT_STREQ(E.what(), "Read Error");
    }
    // The first file has its full set of events. The second stops after 16 of 48 bytes, with no
    // EndFile, and EndProcess is missing too.
    EXPECT_EQ(Events, (Lines{"BeginProcess", "BeginFile 0 " + A, "Progress 50", "Progress 100",
                             "EndFile 0 " + Dir / "a.mp3", "BeginFile 1 " + B, "Progress 33"}));
    EXPECT_EQ(ReadFileBytes(Output(0)), WithFlush(ChunkOutput(1, 2)));
    EXPECT_EQ(ReadFileBytes(Output(1)), Bytes(10, 'o'));
    EXPECT_EQ(Temporaries(Dir.Path()), Lines{});
    // The flush happened for the first file alone, but both streams had to be closed.
    EXPECT_EQ(Fake().Count("beDeinitStream"), 1);
    EXPECT_EQ(Fake().Count("beCloseStream"), 2);
}

TEST_F(ProcessErrorTest, AnOutputThatIsTheInputIsRefusedAndTheInputKept) {
    const Bytes Original = Wave(4, Pcm(64));
    const std::string Same = Input("x.mp3", Original);
    std::filesystem::create_symlink(Same, Dir / "link.wav");
    const std::string Link = Dir / "link.wav";
    // A hard link has a path of its own and is no symbolic link, so comparing resolved paths would
    // not reveal it; the files themselves must be compared.
    std::filesystem::create_hard_link(Same, Dir / "hard.mp3");
    const struct {
        const char *What;
        std::string In, Out;
    } Cases[] = {
        {"the same name", Same, AttachedOutputName(Same, ".mp3")},
        {"a link to the input", Link, Same},
        {"a hard link to the input", Same, Dir / "hard.mp3"},
    };
    for (const auto &C : Cases) {
        ResetFake();
        TStringList In{C.In}, Out{C.Out};
        Coder->SetInputFiles(&In);
        Coder->SetOutputFiles(&Out);
        try {
            Coder->Process();
            ADD_FAILURE() << C.What << ": no error";
        } catch (const EFCreateError &E) {
            // Checks the start of the message alone; the text after the output's name is left
            // open.
            EXPECT_EQ(std::string(E.what()).rfind("Cannot create file \"" + C.Out + "\". ", 0), 0u)
                << E.what();
        }
        EXPECT_EQ(ReadFileBytes(Same), Original) << C.What;
        EXPECT_TRUE(Released(Same)) << C.What;
        // The stream is open by the time the output is refused, so it has to be closed on the way
        // out.
        EXPECT_EQ(Fake().Count("beCloseStream"), 1) << C.What;
    }
}

// Run in a child whose address space leaves no room for the 4 GiB buffer the library asks for.
TEST_F(ProcessErrorTest, AnOutputBufferThatCannotBeHadClosesTheStreamItWasFor) {
    if (AddressSanitizer)
        GTEST_SKIP() << "the address sanitizer ends the program on an allocation it cannot serve "
                        "instead of throwing std::bad_alloc";
    // In this style the child starts the test program anew and runs this test up to the death
    // check, instead of continuing from a bare fork.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::string In = Input("in.raw", Pcm(8));
    SetFiles({In});
    Fake().OutBufferSize = 0xFFFFFFFFu;
    auto Child = [&] {
        long Pages = 0;
        std::ifstream("/proc/self/statm") >> Pages;
        // The first number in statm is the program's address space in pages. The limit is that
        // size, at 4096 bytes a page, plus 1 GiB: room for ordinary work but not for a buffer of
        // nearly 4 GiB.
        const rlim_t Room = static_cast<rlim_t>(Pages) * 4096 + (rlim_t{1} << 30);
        const rlimit Limit{Room, Room};
        // A code of its own, so a limit that could not be set is not confused with a failed check,
        // which exits with 1.
        if (::setrlimit(RLIMIT_AS, &Limit) != 0) std::_Exit(3);
        try {
            Coder->Process();
        } catch (const std::bad_alloc &) {
        }
        const bool Closed = Fake().Count("beInitStream") == 1 && Fake().Count("beCloseStream") == 1;
        const int Code = Closed && Released(In) ? 0 : 1;
        // The child ran the fixture again, in a folder of its own that no destructor will remove.
        std::error_code Ignored;
        std::filesystem::remove_all(Dir.Path(), Ignored);
        // Ends the child without running destructors, so the result must be worked out and the
        // folder removed before this.
        std::_Exit(Code);
    };
    EXPECT_EXIT(Child(), ::testing::ExitedWithCode(0), "");
}

TEST_F(ProcessErrorTest, AFileIndexBeyond16BitsFailsOnlyWhenAFileEventIsHandled) {
    const std::string Empty = Input("short.raw", Pcm(4));  // one stereo frame
    TStringList In, Out;
    // Makes 65537 entries, with indexes 0 to 65536; the last is the first that a 16-bit number
    // cannot hold.
    for (int i = 0; i <= 65536; ++i) {
        In.Add(Empty);
        Out.Add("/dev/null");
    }
    Coder->SetInputFiles(&In);
    Coder->SetOutputFiles(&Out);
    // With no file handler attached the index is not converted, and the whole batch passes.
    Coder->Process();

    int LastNum = -1;
    Coder->OnEndFile = [&](TObject *, std::uint16_t Num, const std::string &) { LastNum = Num; };
    try {
        Coder->Process();
        FAIL() << "no error";
    } catch (const ERangeError &E) {
        EXPECT_STREQ(E.what(), "Range check error");
    }
    // The handler saw the last index that fits; the conversion for 65536 failed before it could be
    // called.
    EXPECT_EQ(LastNum, 65535);
    EXPECT_TRUE(Released(Empty));
}

}  // namespace
