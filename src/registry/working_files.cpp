/*
 * Fills the registry layer's file names in place from three directories and a node number, so
 * later calls of working_files() give full paths instead of bare names.
 */
#include "registry/working_files.h"

#include "registry/registry_layer.h"
#include "util/path_helpers.h"
#include "util/text_limit.h"

namespace zolt {

namespace {

// Empty stays empty, so the name remains relative; a lone backslash would point it at the root.
std::string directory(std::string_view dir) { return dir.empty() ? std::string() : with_backslash(dir); }

}  // namespace

WorkingFiles& working_files() { return registry_layer().files; }

void reset_working_files() { working_files() = WorkingFiles{}; }

void build_working_names(std::string_view host_dir, std::string_view program_dir, std::string_view bulletin_dir,
                         int node) {
  WorkingFiles& w = working_files();
  std::string host = directory(host_dir);
  std::string program = directory(program_dir);
  std::string node_text = std::to_string(node);
  w.host_list = cut_text(host + "3RDPARTY.DAT", 79);
  w.host_list_temp = cut_text(host + "3RDPARTY.TMP", 79);
  // Node 3 with host C:\LORD gives C:\LORD\ZT3.BAT, so nodes sharing the directory get separate
  // launch files.
  w.launch_batch = cut_text(host + "ZT" + node_text + ".BAT", 79);
  w.semaphore = cut_text(host + "ZT" + node_text + ".SEM", 79);
  w.hub_list = cut_text(program + "3RDPARTY.ZLT", 79);
  w.hub_list_count = cut_text(program + "3RDPARTY.CNT", 79);
  w.batch_loop = cut_text(program + "ZOLT.BAT", 79);
  w.usage_file = cut_text(program + "ZOLT.DAT", 79);
  w.journal = cut_text(program + "ZOLT.JNL", 79);
  // Set before the four bulletin names, which are built on this stored form with its backslash.
  w.bulletin_dir = directory(bulletin_dir);
  w.usage_plain = cut_text(w.bulletin_dir + "ZOLTLOG1.ASC", 80);
  w.usage_ansi = cut_text(w.bulletin_dir + "ZOLTLOG1.ANS", 80);
  w.top_ten_plain = cut_text(w.bulletin_dir + "ZOLTLOG2.ASC", 80);
  w.top_ten_ansi = cut_text(w.bulletin_dir + "ZOLTLOG2.ANS", 80);
}

}  // namespace zolt
