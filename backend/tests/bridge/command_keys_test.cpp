// A row hands its decoded values to the handler in the order of its descriptors, so two keyed
// parameters of one type could trade keys and still compile. Every such row has a check here
// that sends a distinct value per key through the real dispatcher and reads where each landed.
#include <gtest/gtest.h>

#include <cxxabi.h>

#include <filesystem>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "base/handle.hpp"
#include "bridge/command_table.hpp"
#include "bridge/dispatcher.hpp"
#include "exchange/export_harness.hpp"
#include "platform/dialogs.hpp"
#include "support/db_fixture.hpp"
#include "support/test_support.hpp"
#include "support/wav_fixture.hpp"
#include "transcription/active_job.hpp"
#include "transcription/cancel_cmd.hpp"
#include "transcription/listener_fixture.hpp"

namespace kerno::testing {
namespace {

namespace fs = std::filesystem;

// One answer of the bridge: resolved is true when the responder's first callback ran and false
// when the second did; value is what that callback received, a result or an error.
struct Reply {
  bool resolved = false;
  Json value;
};

// The real command table behind a dispatcher, on a fresh database; save dialogs answer `save_to`.
class Bridge {
 public:
  // The states are managed before the dispatcher is built over the app. The dialog provider is set
  // for the platform layer as a whole and captures this, so a Bridge must stay where it was built
  // and the destructor must take the provider away again.
  Bridge() {
    app_.manage(std::make_shared<DbState>(db.state()));
    app_.manage(std::make_shared<transcription::cancel_cmd::TranscribeCancelState>());
    dispatcher_ = std::make_unique<bridge::Dispatcher>(app_, bridge::command_table());
    platform::dialogs::set_provider(platform::dialogs::DialogProvider{
        .open = {}, .save = [this](const platform::dialogs::SaveDialogOptions& options) -> std::optional<fs::path> {
          // Keeps the suggested name of each save dialog in the order asked. That is how a check
          // sees where defaultFilename landed, as the file itself is written to save_to.
          asked_names.push_back(options.default_name.value_or(""));
          return save_to;
        }});
  }
  // The dispatcher goes first, while the provider and the members it captures still exist; then an
  // empty provider replaces the one that points at this object.
  ~Bridge() {
    dispatcher_.reset();
    platform::dialogs::set_provider({});
  }

  // Sends one invocation and blocks until either callback answers. The promise is shared because
  // both callbacks hold it and may outlive this frame; it takes one value, so a command may answer
  // only once.
  Reply call(const std::string& command, Json args) {
    auto promise = std::make_shared<std::promise<Reply>>();
    auto future = promise->get_future();
    auto responder = std::make_shared<bridge::Responder>([promise](const Json& v) { promise->set_value({true, v}); },
                                                         [promise](const Json& v) { promise->set_value({false, v}); });
    EXPECT_TRUE(dispatcher_->dispatch(bridge::Invocation{command, std::move(args), "main", responder})) << command;
    return future.get();
  }
  // For commands that must succeed. A rejection is recorded as a failure with the error's text,
  // but the value is still returned and the check goes on.
  Json ok(const std::string& command, Json args) {
    Reply answer = call(command, std::move(args));
    EXPECT_TRUE(answer.resolved) << command << ": " << answer.value.dump();
    return answer.value;
  }
  // Reads the database by its path and not through a command, so a reading command with the same
  // mix-up can't hide a traded key.
  std::string one(const std::string& sql) const { return query_text(db.state().db_path, sql); }

  // Declared ahead of the app and the dispatcher: the constructor takes its state from here, and
  // members are destroyed in reverse, so the database outlasts both.
  DbFixture db;
  // Read when the dialog is asked, so a check sets it before each export.
  std::optional<fs::path> save_to;
  std::vector<std::string> asked_names;

 private:
  base::AppHandle app_{base::AppConfig{}};
  std::unique_ptr<bridge::Dispatcher> dispatcher_;
};

// The text of each non-empty paragraph of a DOCX body: inserted runs as "+text", deleted ones as
// "-text".
std::vector<std::string> paragraph_texts(const std::string& xml) {
  // Walks the XML from one '<' to the next, keeping only the text of the open paragraph and
  // whether an insertion is open. Entities are not decoded, so expected texts should hold no
  // escaped characters.
  std::vector<std::string> out;
  std::string text;
  bool inserted = false;
  for (std::size_t at = xml.find('<'); at != std::string::npos; at = xml.find('<', at + 1)) {
    const std::size_t close = xml.find('>', at);
    const std::string tag = xml.substr(at + 1, close - at - 1);
    // Matches a tag with or without attributes. The space after the name keeps w:t from matching
    // longer names such as w:tbl.
    auto is = [&](const std::string& name) { return tag == name || tag.starts_with(name + " "); };
    if (is("w:ins")) {
      inserted = true;
    } else if (tag == "/w:ins") {
      inserted = false;
    } else if (is("w:t") || is("w:delText")) {
      // A deletion is known from its own tag, w:delText, but inserted and plain text both use w:t,
      // so only the flag tells them apart. A deleted 旧, an inserted 新 and an unchanged 句 in one
      // paragraph give "-旧+新句".
      const std::string mark = is("w:delText") ? "-" : inserted ? "+" : "";
      // The text runs from just after '>' to the next '<', hence the length of that position minus
      // close minus 1.
      text += mark + xml.substr(close + 1, xml.find('<', close) - close - 1);
    } else if (tag == "/w:p") {
      if (!text.empty()) out.push_back(text);
      text.clear();
    }
  }
  return out;
}

// Ties a command to the function that proves where its keys land. Several rows may name one
// function, as a single scenario often covers a group of commands.
struct KeyCheck {
  std::string command;
  std::set<std::string> keys;  // the same-typed keys whose landing the check reads
  void (*check)(Bridge&);
  bool on_engine_port = false;  // it answers as the engine on 8741
};

// The text of every entry of the zip at `path` whose name holds `part`, joined.
std::string zip_entries_text(const fs::path& path, const std::string& part) {
  // zipinfo -1 prints one entry name per line. The texts are joined without a separator, which is
  // enough for searching a phrase but not for telling the entries apart.
  std::string out;
  const ProcessResult names = run_process({"/usr/bin/zipinfo", "-1", path.string()});
  std::istringstream lines(names.out);
  for (std::string name; std::getline(lines, name);)
    if (name.find(part) != std::string::npos) out += docx_part(path, name);
  return out;
}

// Each value is distinct, and the columns are read back joined by '|', so two traded keys change
// the string. For the empty text file, LIKE with a trailing % accepts whatever the command appends
// to the name.
void project_keys(Bridge& b) {
  b.db.add_project("p-one", "旧名");
  b.ok("rename_project", {{"projectId", "p-one"}, {"name", "新名"}});
  EXPECT_EQ(b.one("SELECT name FROM projects WHERE id = 'p-one'"), "新名");
  b.ok("update_project_metadata", {{"projectId", "p-one"},
                                   {"narrator", "讲述人甲"},
                                   {"recordedAt", "2026-01-02"},
                                   {"location", "北京"},
                                   {"subject", "主题乙"},
                                   {"transcriber", "张三"}});
  EXPECT_EQ(b.one("SELECT narrator || '|' || recorded_at || '|' || location || '|' || subject || '|' || transcriber "
                  "FROM projects WHERE id = 'p-one'"),
            "讲述人甲|2026-01-02|北京|主题乙|张三");
  b.ok("create_empty_text_file", {{"projectId", "p-one"}, {"name", "空白稿"}});
  EXPECT_EQ(b.one("SELECT count(*) FROM files WHERE project_id = 'p-one' AND name LIKE '空白稿%'"), "1");
  b.ok("project_record_edit_log", {{"projectId", "p-one"}, {"kind", "种类"}, {"detail", "细节"}});
  EXPECT_EQ(b.one("SELECT kind || '|' || detail FROM edit_log WHERE project_id = 'p-one'"), "种类|细节");
}

void file_keys(Bridge& b) {
  const std::string source = "5e0f6c1a-1111-4a2b-8c3d-000000000001", dest = "5e0f6c1a-2222-4a2b-8c3d-000000000002";
  const std::string one = "5e0f6c1a-3333-4a2b-8c3d-000000000003", two = "5e0f6c1a-4444-4a2b-8c3d-000000000004";
  b.db.add_project(source, "源");
  b.db.add_project(dest, "目标");
  b.db.add_file(one, source, "稿一", "text", std::nullopt);
  b.db.add_file(two, source, "稿二", "text", std::nullopt);
  // The rename comes first because the copy is then looked for under the new name.
  b.ok("rename_file", {{"fileId", one}, {"name", "改名稿"}});
  EXPECT_EQ(b.one("SELECT name FROM files WHERE id = '" + one + "'"), "改名稿");
  b.ok("copy_file_to_project", {{"fileId", one}, {"destProjectId", dest}});
  EXPECT_EQ(b.one("SELECT count(*) FROM files WHERE project_id = '" + dest + "' AND name LIKE '改名稿%'"), "1");
  // A move keeps the file's id, so the row is found by id and its project read. The copy above is
  // instead a new row, found by project and name.
  b.ok("move_file_to_project", {{"fileId", two}, {"destProjectId", dest}});
  EXPECT_EQ(b.one("SELECT project_id FROM files WHERE id = '" + two + "'"), dest);
}

void desktop_log_keys(Bridge& b) {
  // The log line puts the level before the source and the message after it, so traded keys can't
  // produce this text.
  b.ok("ui_desktop_log", {{"level", "WARN"}, {"message", "页面消息"}});
  EXPECT_NE(read_file(b.db.root() / "logs" / "desktop.log").find("WARN ui 页面消息"), std::string::npos)
      << read_file(b.db.root() / "logs" / "desktop.log");
}

void glossary_keys(Bridge& b) {
  b.ok("glossary_add", {{"term", "科诺"}, {"aliases", "别名一"}, {"domain", "领域一"}, {"note", "备注一"}});
  const std::string fields = "SELECT aliases || '|' || domain || '|' || note FROM glossary_terms WHERE term = '科诺'";
  EXPECT_EQ(b.one(fields), "别名一|领域一|备注一");
  // The update finds its row by a numeric id that the database assigns, so the id is read back and
  // sent as a number. All three fields change, so values left over from the add can't pass.
  const std::string id = b.one("SELECT id FROM glossary_terms WHERE term = '科诺'");
  b.ok("glossary_update", {{"id", std::stoll(id)}, {"term", "科诺"}, {"aliases", "别名二"}, {"domain", "领域二"},
                           {"note", "备注二"}});
  EXPECT_EQ(b.one(fields), "别名二|领域二|备注二");
}

void correction_keys(Bridge& b) {
  // One pair for each command, inserted directly. The pair read back as 错字>对字 shows the direction
  // of the accepted rule. The delete has to match both texts, since only the first pair may
  // remain.
  b.db.sql("INSERT INTO correction_memory (before_text, after_text, created_at_ms, updated_at_ms) "
           "VALUES ('错字', '对字', 1, 1), ('旧词', '新词', 1, 1)");
  b.ok("correction_accept_rule", {{"beforeText", "错字"}, {"afterText", "对字"}});
  EXPECT_EQ(b.one("SELECT before_text || '>' || after_text FROM correction_memory WHERE accepted_as_rule = 1"),
            "错字>对字");
  b.ok("correction_memory_delete", {{"wrong", "旧词"}, {"right", "新词"}});
  EXPECT_EQ(b.one("SELECT group_concat(before_text) FROM correction_memory"), "错字");
}

// A waiting local job, as a start leaves it.
void park_job(const std::string& job_id) {
  // The job id is set before the record is moved into the store, as the local is spent afterwards.
  // The busy unit is stored along with it, so it lasts as long as the parked job does.
  transcription::TranscribeTimelineRecorder record("f-run", "local");
  record.begin_stage("transcribe");
  record.set_job_id(job_id);
  transcription::active_job::store_active_timeline(job_id, {std::move(record), transcription::BusyUnit::acquire()});
}

void timeline_keys(Bridge& b) {
  park_job("job-k");
  // Progress is sent before the failure, because the failure ends the job. The values 2 and 5
  // differ, so a traded index and count would show.
  b.ok("record_transcribe_timeline_poll_progress", {{"jobId", "job-k"}, {"windowIndex", 2}, {"windowCount", 5}});
  Json timeline = b.ok("get_last_transcribe_timeline", Json::object());
  EXPECT_EQ(timeline["windowIndex"], 2) << timeline.dump();
  EXPECT_EQ(timeline["windowCount"], 5) << timeline.dump();
  b.ok("record_transcribe_timeline_poll_failure", {{"jobId", "job-k"}, {"errorMessage", "识别失败甲"}});
  timeline = b.ok("get_last_transcribe_timeline", Json::object());
  EXPECT_NE(timeline["outcome"], "in_progress") << timeline.dump();
  EXPECT_NE(timeline.dump(false).find("识别失败甲"), std::string::npos) << timeline.dump();
}

void run_keys(Bridge& b) {
  // No such file: the run fails at once and its record names the request.
  Reply run = b.call("project_run_transcribe",
                      {{"fileId", "f-none"}, {"asrBaseUrl", "http://127.0.0.1:8741"}, {"requestId", "req-7"}});
  // Traded keys would put the URL in the record's jobId, so this one field answers for both
  // asrBaseUrl and requestId.
  EXPECT_FALSE(run.resolved);
  EXPECT_EQ(b.ok("get_last_transcribe_timeline", Json::object())["jobId"], "req-7");
}

// Fills every key that shares a type with another and reads the result in three places: the
// dialog's suggested name, the author attribute of the tracked change, and the order of the
// paragraphs.
void docx_keys(Bridge& b) {
  b.save_to = b.db.root() / "out.docx";
  b.ok("export_docx", {{"defaultFilename", "默认名.docx"},
                       {"title", "标题甲"},
                       {"exportMode", "clean"},
                       {"segments", Json::array({export_segment("原句")})},
                       {"exportMetaLine", "元信息"},
                       {"appendixLines", {"附录行"}},
                       {"polishedParagraphs", {"润色段"}},
                       {"polishBeforeJoined", "旧句"},
                       {"polishCorrectedLines", {"新句"}},
                       {"polishTrackChanges", true},
                       {"polishTrackAuthor", "审校人"},
                       {"recordingFileName", "录音.m4a"},
                       {"footerTranscriberName", "张三"},
                       {"footerTranscribedAt", "2026-03-05"}});
  EXPECT_EQ(b.asked_names, std::vector<std::string>{"默认名.docx"});
  const std::string xml = docx_part(*b.save_to, "word/document.xml");
  // The author is an attribute, which paragraph_texts doesn't see, so the raw XML is searched.
  EXPECT_NE(xml.find("w:author=\"审校人\""), std::string::npos);
  // With track changes on, the body is the difference between 旧句 and 新句: 旧 deleted, 新 inserted,
  // the shared 句 unmarked. Neither the segment's 原句 nor the polished paragraph 润色段 appears. Each
  // remaining text has its fixed place, so a title traded with the meta line would swap the first
  // two entries.
  EXPECT_EQ(paragraph_texts(xml), (std::vector<std::string>{"标题甲", "元信息", "-旧+新句", "附录：修订摘要", "附录行",
                                                            "录音文件名称：录音.m4a", "转录人：张三",
                                                            "转录时间：2026-03-05"}));
}

void text_export_keys(Bridge& b) {
  b.save_to = b.db.root() / "out.txt";
  // The suggested name goes only to the dialog and the content only to the file, so each is read
  // where the other can't appear.
  b.ok("export_text_file", {{"defaultFilename", "文本名.txt"}, {"content", "正文内容"}});
  EXPECT_EQ(b.asked_names, std::vector<std::string>{"文本名.txt"});
  EXPECT_EQ(read_file(*b.save_to), "正文内容");
}

// Imports, duplicate checks, waveform peaks and bundles of one recording.
void media_keys(Bridge& b) {
  // The steps build on each other: the project and file made from this recording are the targets
  // of all the later imports, peaks and exports, so their order matters.
  const fs::path wav = b.db.root() / "take.wav";
  write_silent_wav(wav, 1.0);
  const Json created = b.ok("project_create_from_audio", {{"name", "录音项目"}, {"srcPath", wav.string()}});
  EXPECT_EQ(created["name"], "录音项目");
  const std::string pid = created["id"], fid = created["files"][0]["id"];
  b.ok("import_audio_to_project", {{"projectId", pid}, {"name", "第二条"}, {"srcPath", wav.string()}});
  // Both imports may fall in one millisecond, so rowid settles the order. The first file is named
  // after its source, take.wav, and not after the project; the second takes the name it was given.
  EXPECT_EQ(b.one("SELECT group_concat(name, '|') FROM (SELECT name FROM files WHERE project_id = '" + pid +
                  "' ORDER BY created_at_ms, rowid)"),
            "take|第二条");
  // The recording is in the project twice by now; the answer need only mention the first file's
  // id.
  const Json duplicate = b.ok("check_project_import_duplicate", {{"projectId", pid}, {"srcPath", wav.string()}});
  EXPECT_NE(duplicate.dump(false).find(fid), std::string::npos) << duplicate.dump();

  const fs::path notes = b.db.root() / "notes.txt";
  write_file(notes, "第一行文字\n");
  const Json text_project = b.ok("create_project_from_text", {{"name", "文字项目"}, {"srcPath", notes.string()}});
  EXPECT_EQ(text_project["name"], "文字项目");
  b.ok("import_text_to_project", {{"projectId", pid}, {"name", "文字稿"}, {"srcPath", notes.string()}});
  EXPECT_EQ(b.one("SELECT count(*) FROM files WHERE project_id = '" + pid + "' AND name = '文字稿'"), "1");
  const fs::path srt = b.db.root() / "take.srt";
  write_file(srt, "1\n00:00:00,000 --> 00:00:01,000\n字幕句\n");
  b.ok("import_transcript_to_project", {{"projectId", pid}, {"srcPath", srt.string()}, {"targetFileId", fid}});
  // The transcript becomes the segments of the existing recording. group_concat would show any
  // extra segment beside the one subtitle.
  EXPECT_EQ(b.one("SELECT group_concat(text) FROM segments WHERE file_id = '" + fid + "'"), "字幕句");

  // The peaks are made in the background; the status tells when they are on disk.
  const Json peaks_of = {{"projectId", pid}, {"fileId", fid}};
  b.ok("ensure_waveform_peaks", peaks_of);
  auto settled = [&] { return !b.ok("waveform_peaks_status", peaks_of)["generating"].get<bool>(); };
  ASSERT_TRUE(wait_until(settled, std::chrono::seconds(60)));
  EXPECT_TRUE(b.ok("waveform_peaks_status", peaks_of)["levels"][0]["exists"]);
  // Bytes are freed only if the ids lead to the peaks just made; the status below then confirms
  // that they are gone.
  EXPECT_GT(b.ok("clear_waveform_peaks_for_file", peaks_of)["freed_bytes"].get<std::uint64_t>(), 0u);
  EXPECT_FALSE(b.ok("waveform_peaks_status", peaks_of)["levels"][0]["exists"]);

  b.save_to = b.db.root() / "project.zip";
  // 包内句 exists only in this call, as the database holds 字幕句 for the file. Finding it in the bundle
  // shows that the sent segments reached the file the ids name.
  b.ok("export_project_bundle",
       {{"projectId", pid}, {"fileId", fid}, {"defaultFilename", "项目包.zip"}, {"segments", {export_segment("包内句")}}});
  EXPECT_NE(zip_entries_text(*b.save_to, ".json").find("包内句"), std::string::npos);
  b.save_to = b.db.root() / "library.zip";
  // The library bundle holds one zip per project. The override reaches the inner zip only when
  // both ids match the recording, since 未存句 was never saved.
  b.ok("export_library_bundle", {{"defaultFilename", "内容库.zip"},
                                 {"overrideProjectId", pid},
                                 {"overrideFileId", fid},
                                 {"overrideSegments", {export_segment("未存句")}}});
  // zip_entries_text needs a file on disk, so the inner zip is taken out of the outer one and
  // written beside it first.
  const fs::path nested = b.db.root() / "nested.zip";
  write_file(nested, docx_part(*b.save_to, "projects/" + pid + ".zip"));
  EXPECT_NE(zip_entries_text(nested, ".json").find("未存句"), std::string::npos);
  EXPECT_EQ(b.asked_names, (std::vector<std::string>{"项目包.zip", "内容库.zip"}));
}

void finalize_keys(Bridge& b) {
  // Stands in for the engine on its own port and reports the job as failed, so finalizing is
  // rejected without a transcript. By then the job id has been sent in the status query and both
  // ids are in the timeline, which is where they are read.
  FakeListener engine(R"({"phase":"failed","message":"引擎失败"})", 200, 8741);
  Reply finalized = b.call("project_transcribe_async_finalize",
                            {{"fileId", "f-fin"}, {"jobId", "job-fin"}, {"asrBaseUrl", engine.url()}});
  EXPECT_FALSE(finalized.resolved);
  EXPECT_EQ(engine.last("/v1/transcribe/status").get_param_value("job_id"), "job-fin");
  const Json timeline = b.ok("get_last_transcribe_timeline", Json::object());
  EXPECT_EQ(timeline["fileId"], "f-fin") << timeline.dump();
  EXPECT_EQ(timeline["jobId"], "job-fin") << timeline.dump();
}

// The list the tests work from: one compares its keys with the command table, and run_checks calls
// its functions. A new row whose keys share a type needs an entry here, and the function it names
// must really read each key listed.
const std::vector<KeyCheck>& key_checks() {
  static const std::vector<KeyCheck> checks = {
      {"rename_project", {"projectId", "name"}, project_keys},
      {"update_project_metadata", {"narrator", "recordedAt", "location", "subject", "transcriber"}, project_keys},
      {"create_empty_text_file", {"projectId", "name"}, project_keys},
      {"project_record_edit_log", {"projectId", "kind", "detail"}, project_keys},
      {"rename_file", {"fileId", "name"}, file_keys},
      {"copy_file_to_project", {"fileId", "destProjectId"}, file_keys},
      {"move_file_to_project", {"fileId", "destProjectId"}, file_keys},
      {"ui_desktop_log", {"level", "message"}, desktop_log_keys},
      {"glossary_add", {"aliases", "domain", "note"}, glossary_keys},
      {"glossary_update", {"aliases", "domain", "note"}, glossary_keys},
      {"correction_accept_rule", {"beforeText", "afterText"}, correction_keys},
      {"correction_memory_delete", {"wrong", "right"}, correction_keys},
      {"record_transcribe_timeline_poll_progress", {"windowIndex", "windowCount"}, timeline_keys},
      {"record_transcribe_timeline_poll_failure", {"jobId", "errorMessage"}, timeline_keys},
      {"project_run_transcribe", {"asrBaseUrl", "requestId"}, run_keys},
      {"export_docx",
       {"defaultFilename", "title", "exportMode", "exportMetaLine", "polishBeforeJoined", "polishTrackAuthor",
        "recordingFileName", "footerTranscriberName", "footerTranscribedAt", "appendixLines", "polishedParagraphs",
        "polishCorrectedLines"},
       docx_keys},
      {"export_text_file", {"defaultFilename", "content"}, text_export_keys},
      {"project_create_from_audio", {"name", "srcPath"}, media_keys},
      {"import_audio_to_project", {"projectId", "name", "srcPath"}, media_keys},
      {"check_project_import_duplicate", {"projectId", "srcPath"}, media_keys},
      {"create_project_from_text", {"name", "srcPath"}, media_keys},
      {"import_text_to_project", {"projectId", "name", "srcPath"}, media_keys},
      {"import_transcript_to_project", {"projectId", "srcPath"}, media_keys},
      {"ensure_waveform_peaks", {"projectId", "fileId"}, media_keys},
      {"waveform_peaks_status", {"projectId", "fileId"}, media_keys},
      {"clear_waveform_peaks_for_file", {"projectId", "fileId"}, media_keys},
      {"export_project_bundle", {"projectId", "fileId", "defaultFilename"}, media_keys},
      {"export_library_bundle", {"overrideProjectId", "overrideFileId"}, media_keys},
      {"project_transcribe_async_finalize", {"fileId", "jobId"}, finalize_keys, true},
  };
  return checks;
}

// The demangler returns memory from malloc, so the pointer frees it with std::free; the text is
// copied into the returned string before that. If demangling fails, the raw name is returned.
std::string type_name(const std::type_index& type) {
  int status = 0;
  std::unique_ptr<char, void (*)(void*)> name(abi::__cxa_demangle(type.name(), nullptr, nullptr, &status), std::free);
  return status == 0 ? name.get() : type.name();
}

// Per row, the keys of each type that two or more of its keyed parameters share.
std::map<std::string, std::map<std::type_index, std::set<std::string>>> rows_with_shared_types() {
  // Types are compared exactly: a string and an optional string are separate groups, since trading
  // those two is not a trade within one type. Parameters that aren't keyed are skipped. A row with
  // two string keys and one number yields one group holding the two strings; a row without any
  // such group is left out.
  std::map<std::string, std::map<std::type_index, std::set<std::string>>> out;
  for (const auto& row : bridge::command_table()) {
    std::map<std::type_index, std::set<std::string>> by_type;
    for (const auto& p : row.params)
      if (p.kind == bridge::ParamInfo::Kind::Keyed) by_type[p.type].insert(p.key);
    for (const auto& [type, keys] : by_type)
      if (keys.size() > 1) out[row.name].emplace(type, keys);
  }
  return out;
}

TEST(CommandKeys, EveryRowWithKeysOfOneTypeHasACheck) {
  const auto shared = rows_with_shared_types();
  // Both sets hold "command.key", so one key name used by several commands counts separately for
  // each. They are compared in both directions: first every shared key must be read by a check,
  // then every key a check claims must still be shared.
  std::set<std::string> read, sharing;
  for (const auto& c : key_checks())
    for (const auto& key : c.keys) read.insert(c.command + "." + key);
  for (const auto& [command, groups] : shared) {
    for (const auto& [type, keys] : groups) {
      for (const auto& key : keys) {
        sharing.insert(command + "." + key);
        EXPECT_TRUE(read.contains(command + "." + key))
            << "no check reads where " << command << "." << key << " (" << type_name(type) << ") lands";
      }
    }
  }
  // A check names only keys that share a type in the table as it is.
  for (const auto& key : read) EXPECT_TRUE(sharing.contains(key)) << key;
}

// Each check once, on a bridge of its own, traced by the commands it reads.
void run_checks(bool on_engine_port) {
  // Groups the rows by function, so project_keys runs once for its four commands and the trace
  // names all four. The map is ordered by function address, so the checks run in no order to rely
  // on and none may depend on another.
  std::map<void (*)(Bridge&), std::string> commands_of;
  for (const auto& c : key_checks())
    if (c.on_engine_port == on_engine_port) commands_of[c.check] += c.command + " ";
  for (const auto& [check, commands] : commands_of) {
    SCOPED_TRACE(commands);
    // Built inside the loop, so each check gets a fresh database and dialog provider, and the old
    // ones are gone before the next begins.
    Bridge b;
    check(b);
  }
}

TEST(CommandKeys, EachKeyLandsWhereItsNameSays) { run_checks(false); }

// The checks that listen on the engine's fixed port form a suite of their own, so a test filter
// can run them apart from the rest.
TEST(CommandKeysOnEnginePort, EachKeyLandsWhereItsNameSays) { run_checks(true); }

}  // namespace
}  // namespace kerno::testing
