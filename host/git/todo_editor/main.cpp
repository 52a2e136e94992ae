// The program's sequence-editor mode alone, for the git suite (which cannot depend on the program).
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "git/rebase_edit.h"

int main(int argc, char** argv) {
  if (argc < 2 || std::string_view(argv[1]) != ibis::git::kTodoEditorOption) return 2;
  std::string error;
  const int code = ibis::git::run_todo_editor(std::vector<std::string>(argv + 2, argv + argc), error);
  if (code != 0) std::fprintf(stderr, "%s\n", error.c_str());
  return code;
}
