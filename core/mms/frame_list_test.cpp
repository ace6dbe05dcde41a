#include "core/mms/frame_list.h"

#include <gtest/gtest.h>
#include <pugixml.hpp>
#include <sys/stat.h>

#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/services/base64.h"
#include "mms_test_support.h"
#include "platform/encoding.h"

namespace quillon {
namespace {

namespace fs = std::filesystem;
using mms_testing::ReadBytes;
using mms_testing::ScratchDir;
using mms_testing::TestData;

// Every file below the folder, by path relative to it.
std::set<std::string> FilesUnder(const std::string& dir) {
  std::set<std::string> out;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    out.insert(fs::relative(entry.path(), dir).string());
  }
  return out;
}

class EmsFiles : public ::testing::Test {
 protected:
  // A message with every kind of part, made with a counter of its own.
  void FillSample(TFrameList& list) {
    list.AddMixFrame(TestData("rgb24.bmp"), "第一帧 <&> \"quoted\"", TestData("ring.mid"));
    list.AddMixFrame(TestData("anim.gif"));
    list.AddMixFrame({}, "只有文字");
  }
  std::string Save(const std::string& name, const std::string& text) { return work_.Write(name, text); }

  // `text` saved as a file and imported into a list of its own.
  struct Imported {
    TFrameNames names;
    TFrameFactory factory{names};
    TFrameList list;
    std::string subject;
    TMMSResult result;
    explicit Imported(const std::string& program_dir) : list(factory, program_dir) {}
  };
  std::unique_ptr<Imported> Import(const std::string& text, const TEmsBounds& bounds) {
    auto imported = std::make_unique<Imported>(program_.dir());
    imported->result = imported->list.ImportEmsXML(Save("in.ems", text), imported->subject, bounds);
    return imported;
  }

  ScratchDir program_;  // the program folder: imports write to its "tmp"
  ScratchDir work_;     // where the tests keep their files
};

TEST_F(EmsFiles, ExportImportExportGivesTheSameDocument) {
  TFrameNames names_a, names_b;
  TFrameFactory factory_a(names_a), factory_b(names_b);
  TFrameList a(factory_a, program_.dir()), b(factory_b, program_.dir());
  FillSample(a);
  const TEmsExport first = a.ExportEmsXML("", "标题 It's <b>");
  ASSERT_TRUE(first.Error.empty()) << first.Error;
  std::string subject;
  const TMMSResult imported = b.ImportEmsXML(Save("a.ems", first.Xml), subject);
  ASSERT_TRUE(imported.Ok) << imported.Error;
  EXPECT_EQ(subject, "标题 It's <b>");
  EXPECT_EQ(b.Count(), 3);
  EXPECT_EQ(b.CurrentIndex(), 0);
  EXPECT_EQ(b.ExportEmsXML("", subject).Xml, first.Xml);
  // The parts themselves came back.
  const auto* frame = static_cast<TFrameMixSingle*>(b.GetFrame(0));
  EXPECT_EQ(frame->Text()->Text(), "第一帧 <&> \"quoted\"");
  EXPECT_EQ(frame->Music()->GetStream(), ReadBytes(TestData("ring.mid")));
  EXPECT_EQ(frame->Picture()->Data(), static_cast<TFrameMixSingle*>(a.GetFrame(0))->Picture()->Data());
  EXPECT_EQ(static_cast<TFrameMixSingle*>(b.GetFrame(1))->Picture()->Data(), ReadBytes(TestData("anim.gif")));
  // Only the ring tone, which is played and sent from its file, stays in "tmp".
  const auto in_tmp = FilesUnder(program_.dir() + "tmp");
  ASSERT_EQ(in_tmp.size(), 1u);
  EXPECT_TRUE(in_tmp.begin()->ends_with(".mid"));
}

TEST_F(EmsFiles, TheDocumentHasItsDeclarationSubjectSenderAndFrames) {
  TFrameNames names;
  TFrameFactory factory(names);
  TFrameList list(factory, program_.dir());
  list.AddMixFrame(TestData("anim.gif"), "文字");
  list.AddMixFrame({}, {}, work_.Write("silent.mid", ""));  // a part of size 0
  const std::string xml = list.ExportEmsXML("发件人", "主题").Xml;
  EXPECT_TRUE(xml.starts_with("<?xml version=\"1.0\" encoding=\"UTF-8\"?>")) << xml.substr(0, 60);
  pugi::xml_document doc;
  ASSERT_TRUE(doc.load_string(xml.c_str()));
  const pugi::xml_node root = doc.document_element();
  EXPECT_STREQ(root.name(), "ems");
  EXPECT_STREQ(root.attribute("version").value(), "1.0");
  EXPECT_STREQ(root.child("subject").text().get(), "主题");
  std::string from;
  ASSERT_TRUE(Base64Decode(root.child("from").text().get(), from));
  EXPECT_EQ(from, "发件人");
  const pugi::xml_node first = root.child("frame");
  EXPECT_STREQ(first.first_child().name(), "img");
  EXPECT_STREQ(first.child("img").attribute("name").value(), "2.gif");
  EXPECT_STREQ(first.child("text").attribute("name").value(), "3.txt");
  std::string text;
  ASSERT_TRUE(Base64Decode(first.child("text").text().get(), text));
  EXPECT_EQ(text, "\xCE\xC4\xD7\xD6");  // GBK
  // The silent ring tone is left out; its frame is still there.
  const pugi::xml_node second = first.next_sibling("frame");
  ASSERT_TRUE(second);
  EXPECT_FALSE(second.first_child());
}

TEST_F(EmsFiles, ExportFailsWhenAPartCannotBeRead) {
  TFrameNames names;
  TFrameFactory factory(names);
  TFrameList list(factory, program_.dir());
  const std::string tone = work_.Write("tone.mid", ReadBytes(TestData("ring.mid")));
  list.AddMixFrame({}, "first");
  list.AddMixFrame({}, "second", tone);
  list.AddMixFrame({}, "third");
  fs::remove(tone);
  const TEmsExport out = list.ExportEmsXML("", "s");
  EXPECT_TRUE(out.Xml.empty());
  EXPECT_NE(out.Error.find("tone.mid"), std::string::npos) << out.Error;
  EXPECT_FALSE(list.ExportEmsXML("", "bad\x01subject").Error.empty());
}

// Also a file of megabytes, read a piece at a time: its characters of two
// bytes lie across every piece's end.
TEST_F(EmsFiles, AFileInGbkIsReadAsGbk) {
  std::string long_subject = "a";
  while (long_subject.size() < (3u << 20)) long_subject += "旧的彩信€";
  for (const std::string& title : {std::string("旧的彩信"), long_subject}) {
    TFrameNames names;
    TFrameFactory factory(names);
    TFrameList list(factory, program_.dir());
    list.AddMixFrame({}, "旧版本");
    const std::string xml = list.ExportEmsXML("", title).Xml;
    const std::optional<std::string> gbk = platform::Utf8ToGbk(xml);
    ASSERT_TRUE(gbk);
    std::string subject;
    ASSERT_TRUE(list.ImportEmsXML(Save("old.ems", *gbk), subject).Ok);
    EXPECT_TRUE(subject == title);
    EXPECT_EQ(static_cast<TFrameMixSingle*>(list.GetFrame(0))->Text()->Text(), "旧版本");
  }
}

// An imported ring tone is played and sent from its copy in "tmp": the page
// names it as the file did (or by its frame when the file gave no name),
// and the copy goes when its part goes, whichever way: the ring tone
// deleted or replaced, its frame deleted, the message cleared or the list
// gone with the program. A file the user chose is never removed.
TEST_F(EmsFiles, AnImportedRingToneKeepsItsNameAndItsCopyGoesWithItsPart) {
  const std::string tone = Base64Encode(ReadBytes(TestData("ring.mid")), 76);
  const std::string ems =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?><ems version=\"1.0\"><subject>s</subject><from/>"
      "<frame><audio name=\"生日歌.mid\">" + tone + "</audio></frame>"
      "<frame><audio>" + tone + "</audio></frame>"
      "<frame><text name=\"9.txt\">" + Base64Encode("\xCE\xC4") + "</text><audio name=\"7.MID\">" + tone +
      "</audio></frame></ems>";
  const std::string chosen = work_.Write("mine.mid", ReadBytes(TestData("ring.mid")));
  const std::string file = Save("in.ems", ems);
  const std::string tmp = program_.dir() + "tmp";
  const auto music = [](TFrameList& list, int frame) {
    return static_cast<TFrameMixSingle*>(list.GetFrame(frame))->Music();
  };
  const auto import = [&](TFrameList& list) {
    std::string subject;
    const TMMSResult result = list.ImportEmsXML(file, subject);
    ASSERT_TRUE(result.Ok) << result.Error;
  };

  TFrameNames names;
  TFrameFactory factory(names);
  {
    TFrameList list(factory, program_.dir());
    import(list);
    ASSERT_EQ(list.Count(), 3);
    EXPECT_EQ(music(list, 0)->Title(), "生日歌.mid");
    EXPECT_EQ(music(list, 1)->Title(), "铃声2");
    EXPECT_EQ(music(list, 2)->Title(), "7.MID");
    EXPECT_EQ(FilesUnder(tmp).size(), 3u);

    static_cast<TFrameMixSingle*>(list.GetFrame(0))->SetMusic({});  // "删除音乐"
    EXPECT_EQ(FilesUnder(tmp).size(), 2u);
    const std::string replaced = music(list, 2)->File();
    static_cast<TFrameMixSingle*>(list.GetFrame(2))->SetMusic(chosen);  // another ring tone
    EXPECT_FALSE(fs::exists(replaced));
    EXPECT_EQ(music(list, 2)->Title(), "mine.mid");
    list.Delete(1);  // "删除帧"
    EXPECT_TRUE(FilesUnder(tmp).empty());

    import(list);
    EXPECT_EQ(FilesUnder(tmp).size(), 3u);
    list.Clear();  // "新彩信"
    EXPECT_TRUE(FilesUnder(tmp).empty());

    import(list);
    list.AddMixFrame({}, {}, chosen);
  }
  // The list gone (the page closed with the program).
  EXPECT_TRUE(FilesUnder(tmp).empty());
  EXPECT_TRUE(fs::exists(chosen));
}

// Files from elsewhere: each refused with a reason, the list left empty and
// nothing written outside "tmp" (nor left in it).
TEST_F(EmsFiles, HostileFilesAreRefusedWithAReason) {
  const std::string gif = Base64Encode(ReadBytes(TestData("anim.gif")), 76);
  auto frame = [&](const std::string& element, const std::string& name, const std::string& body) {
    return "<frame><" + element + " name=\"" + name + "\">" + body + "</" + element + "></frame>";
  };
  auto ems = [](const std::string& frames) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><ems version=\"1.0\"><subject>s</subject><from/>" + frames +
           "</ems>";
  };
  const std::string good = frame("img", "1.gif", gif);
  const std::pair<const char*, std::string> cases[] = {
      {"climbs out", ems(frame("img", "../../x.gif", gif))},
      {"climbs out, backslashes", ems(frame("audio", "..\\..\\x.mid", gif))},
      {"absolute", ems(frame("img", "/tmp/quillon-abs.gif", gif))},
      {"not a part extension", ems(frame("img", "a.exe", gif))},
      {"a picture without a name", ems(frame("img", "", gif))},
      {"broken Base64", ems(frame("img", "1.gif", "R0lG*OD"))},
      {"broken Base64 text", ems("<frame><text name=\"1.txt\">@@@</text></frame>")},
      {"picture that is no picture", ems(frame("img", "1.gif", Base64Encode("GIF89a nonsense")))},
      {"second frame bad", ems(good + frame("img", "../x.gif", gif))},
      {"no root", ""},
      {"other root", "<?xml version=\"1.0\"?><mms><frame/></mms>"},
      {"not XML", "<ems><frame>"},
      {"neither UTF-8 nor GBK", "<ems>\xFF\xFF</ems>"},
      {"control character in the subject", "<ems><subject>a\x0F</subject><frame/></ems>"},
  };
  const auto outside_before = FilesUnder(program_.dir());
  for (const auto& [name, text] : cases) {
    SCOPED_TRACE(name);
    TFrameNames names;
    TFrameFactory factory(names);
    TFrameList list(factory, program_.dir());
    list.AddMixFrame({}, "an earlier message");
    std::string subject = "earlier";
    const TMMSResult result = list.ImportEmsXML(Save("in.ems", text), subject);
    EXPECT_FALSE(result.Ok);
    EXPECT_FALSE(result.Error.empty());
    EXPECT_EQ(list.Count(), 0);
    EXPECT_EQ(list.CurrentIndex(), -1);
    EXPECT_TRUE(subject.empty());
    auto now = FilesUnder(program_.dir());
    now.erase("tmp");
    EXPECT_EQ(now, outside_before);
  }
  EXPECT_FALSE(fs::exists("/tmp/quillon-abs.gif"));
  EXPECT_FALSE(fs::exists(program_.dir() + "../x.gif"));
  EXPECT_TRUE(!fs::exists(program_.dir() + "tmp") || fs::is_empty(program_.dir() + "tmp"));

  TFrameNames names;
  TFrameFactory factory(names);
  TFrameList list(factory, program_.dir());
  std::string subject;
  EXPECT_FALSE(list.ImportEmsXML(work_.dir() + "missing.ems", subject).Ok);
}

// `unit` `count` times.
std::string Repeat(const std::string& unit, std::size_t count) {
  std::string out;
  for (std::size_t i = 0; i < count; ++i) out += unit;
  return out;
}

// A frame's text is bounded as typing is: a longer one is cut to the bound
// and the notice names its frames. Only what the bound can take of its
// Base64 is decoded: a text of megabytes whose Base64 goes wrong past that
// is read all the same.
TEST_F(EmsFiles, AFrameTextIsCutToTheBoundAndTheNoticeSaysSo) {
  const auto gbk = [](const std::string& utf8) { return Base64Encode(*platform::Utf8ToGbk(utf8), 76); };
  const auto text = [](const std::string& base64) { return "<frame><text name=\"1.txt\">" + base64 + "</text></frame>"; };
  const std::string spring = Repeat("春", 300);
  const TEmsBounds page{.Frames = 10, .TextCharacters = 300};
  struct Case {
    const char* name;
    std::string frames;
    TEmsBounds bounds;
    std::vector<std::string> texts;  // as imported, frame by frame
    const char* notice;
  } cases[] = {
      {"300 characters", text(gbk(spring)), page, {spring}, ""},
      {"301 characters", text(gbk(spring + "天")), page, {spring}, "第1帧的文字超过300字，只导入了前300字"},
      {"the second and third of three frames", text(gbk("短")) + text(gbk(Repeat("a春", 2500))) + text(gbk(spring + "x")),
       page, {"短", Repeat("a春", 150), spring}, "第2、3帧的文字超过300字，只导入了前300字"},
      {"decoded up to the middle of a character", text(gbk("a" + Repeat("春", 1000))), page,
       {"a" + Repeat("春", 299)}, "第1帧的文字超过300字，只导入了前300字"},
      {"a megabyte, its Base64 broken at its end", text(gbk(Repeat("x", 1 << 20)) + "@@@"), page,
       {Repeat("x", 300)}, "第1帧的文字超过300字，只导入了前300字"},
      {"5000 characters without a bound", text(gbk(Repeat("春", 5000))), {}, {Repeat("春", 5000)}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto imported = Import("<?xml version=\"1.0\" encoding=\"UTF-8\"?><ems version=\"1.0\">"
                                 "<subject>s</subject><from/>" + c.frames + "</ems>",
                                 c.bounds);
    const TFrameList& list = imported->list;
    ASSERT_TRUE(imported->result.Ok) << imported->result.Error;
    EXPECT_EQ(imported->result.Notice, c.notice);
    ASSERT_EQ(list.Count(), static_cast<int>(c.texts.size()));
    for (int i = 0; i < list.Count(); ++i) {
      EXPECT_EQ(PartsOf(*list.GetFrame(i)).Text->Text(), c.texts[static_cast<std::size_t>(i)]) << "frame " << i + 1;
    }
  }
}

// A file is weighed before it costs: markup beyond what any message holds
// before it is parsed (its parse would take gigabytes), a file of more
// frames than the caller takes before any picture is decoded, and a picture
// larger than a frame carries (it is sent as it is) by its header.
TEST_F(EmsFiles, ImportWeighsMarkupFramesAndPicturesBeforeDecoding) {
  const auto picture = [](int w, int h, TGraphicClass cls) {
    TGraphic g;
    g.Class = TGraphicClass::Bitmap;
    g.Width = w;
    g.Height = h;
    g.Pixels.assign(static_cast<std::size_t>(w) * static_cast<std::size_t>(h), 0xFF808080u);
    return Base64Encode(SaveGraphic(g, cls), 76);
  };
  const auto frames = [](int count, const std::string& img) {
    std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><ems version=\"1.0\"><subject>s</subject>";
    for (int i = 0; i < count; ++i) text += "<frame>" + img + "</frame>";
    return text + "</ems>";
  };
  const std::string gif = "<img name=\"1.gif\">" + Base64Encode(ReadBytes(TestData("anim.gif")), 76) + "</img>";
  const std::string no_picture = "<img name=\"1.gif\">" + Base64Encode("GIF89a nonsense") + "</img>";
  // One good frame, then `markup` before the root's end.
  const auto after_a_frame = [&](const std::string& markup) {
    std::string text = frames(1, gif);
    return text.insert(text.rfind("</ems>"), markup);
  };
  // One good frame in a root of `count` empty attributes.
  const auto attributes = [&](std::size_t count) {
    std::string text = frames(1, gif);
    return text.insert(text.find("<ems version=\"1.0\"") + 18, Repeat(" a=\"\"", count));
  };
  const struct {
    const char* name;
    std::string text;
    int max_frames;
    const char* error;  // nullptr: imported
  } cases[] = {
      {"as many frames as taken", frames(10, gif), 10, nullptr},
      {"a frame, then 20 000 times <b/>a", after_a_frame(Repeat("<b/>a", 20'000)), 10, nullptr},
      {"a frame, then 100 000 times <b/>a", after_a_frame(Repeat("<b/>a", 100'000)), 10,
       "文件中的XML标记超过100000个，不是彩信文件"},
      {"a frame in a root of 100 000 empty attributes", attributes(100'000), 10,
       "文件中的XML标记超过100000个，不是彩信文件"},
      {"one frame more, of pictures that would fail", frames(11, no_picture), 10, "彩信文件有11帧，超过了10帧"},
      {"a 1600 x 1200 JPEG", frames(1, "<img name=\"1.jpg\">" + picture(1600, 1200, TGraphicClass::Jpeg) + "</img>"),
       10, nullptr},
      {"a 2000 x 1000 JPEG", frames(1, "<img name=\"1.jpg\">" + picture(2000, 1000, TGraphicClass::Jpeg) + "</img>"),
       10, "第1帧的图片“1.jpg”无法读取：图片尺寸超出限制"},
      {"a 1700 x 30 GIF", frames(1, "<img name=\"1.gif\">" + picture(1700, 30, TGraphicClass::Gif) + "</img>"), 10,
       "第1帧的图片“1.gif”无法读取：图片尺寸超出限制"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto imported = Import(c.text, {.Frames = c.max_frames});
    const TMMSResult& result = imported->result;
    const TFrameList& list = imported->list;
    if (!c.error) {
      EXPECT_TRUE(result.Ok) << result.Error;
      continue;
    }
    EXPECT_FALSE(result.Ok);
    EXPECT_EQ(result.Error, c.error);
    EXPECT_EQ(list.Count(), 0);
    EXPECT_TRUE(!fs::exists(program_.dir() + "tmp") || fs::is_empty(program_.dir() + "tmp"));
  }
}

TEST_F(EmsFiles, SavePartFileWritesFreshPrivateFilesInTmp) {
  TFrameNames names;
  TFrameFactory factory(names);
  TFrameList list(factory, program_.dir());
  std::string error;
  const std::string a = list.SavePartFile(Base64Encode("one"), "1.JPG", error);
  const std::string b = list.SavePartFile(Base64Encode("two"), "1.JPG", error);
  ASSERT_FALSE(a.empty()) << error;
  ASSERT_FALSE(b.empty()) << error;
  EXPECT_NE(a, b);
  for (const std::string& path : {a, b}) {
    EXPECT_EQ(fs::path(path).parent_path(), fs::path(program_.dir() + "tmp"));
    EXPECT_EQ(fs::path(path).extension(), ".jpg");
  }
  EXPECT_EQ(ReadBytes(a), "one");
  struct stat st {};
  ASSERT_EQ(stat((program_.dir() + "tmp").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  for (const char* name : {"x.txt", "x.mid", "x.gif"}) {
    EXPECT_FALSE(list.SavePartFile("", name, error).empty()) << name;
  }
  for (const char* name : {"x.bmp", "x.jpeg", ".", "..", "a/b.jpg", "jpg", "x.jpg\n"}) {
    error.clear();
    EXPECT_TRUE(list.SavePartFile("", name, error).empty()) << name;
    EXPECT_FALSE(error.empty()) << name;
  }
}

TEST(SMIL, AnEmptyFrameGivesAnEmptyBody) {
  ScratchDir dir;
  TFrameNames names;
  TFrameFactory factory(names);
  TFrameList list(factory, dir.dir());
  list.AddMixFrame();
  EXPECT_EQ(list.BuildSMIL(),
            "<smil><head><meta name=\"彩信\" content=\"Quillon彩信\"/><layout>"
            "<root-layout width=\"176px\" height=\"208px\"/>"
            "<region id=\"Image\" top=\"0\" left=\"0\" width=\"100%\" height=\"90%\" fit=\"meet\"/>"
            "<region id=\"Text\" top=\"90%\" left=\"0%\" width=\"100%\" height=\"100%\"/>"
            "</layout></head><body/></smil>");
}

TEST(SMIL, TwoFramesGiveOneParEach) {
  ScratchDir dir;
  TFrameNames names;
  TFrameFactory factory(names);
  TFrameList list(factory, dir.dir());
  list.AddMixFrame(TestData("photo.jpg"), "你好", TestData("ring.mid"));
  list.AddMixFrame();
  list.AddMixFrame({}, "再见");
  const std::string smil = list.BuildSMIL();
  const std::string body = smil.substr(smil.find("<body>"));
  EXPECT_EQ(body,
            "<body><par dur=\"120000ms\"><img src=\"2.jpg\" region=\"Image\"/><text src=\"3.txt\" region=\"Text\"/>"
            "<audio src=\"4.mid\"/></par>"
            "<par dur=\"120000ms\"><text src=\"7.txt\" region=\"Text\"/></par></body></smil>");
}

}  // namespace
}  // namespace quillon
