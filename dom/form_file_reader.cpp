// How an upload reads the bytes of a chosen file: from its path, unless the program
// installs its own reader (the browser window reads the files its chooser opened,
// which a confined process could not open by path).
#include "qb_form_data.h"

namespace {

qb_form_file_reader installed_reader = nullptr;
void *installed_data = nullptr;

} // namespace

void qb_form_set_file_reader(qb_form_file_reader reader, void *user_data)
{
  installed_reader = reader;
  installed_data = user_data;
}

int qb_form_read_chosen_file(const char *path, char **data, gsize *size)
{
  *data = nullptr;
  *size = 0;
  if (!path)
    return 0;
  if (installed_reader)
    return installed_reader(path, data, size, installed_data);
  return g_file_get_contents(path, data, size, nullptr) ? 1 : 0;
}
