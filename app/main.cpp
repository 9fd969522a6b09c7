// toolcatalog: the window program.
#include "catalog_app.h"

wxIMPLEMENT_APP(toolcatalog::CCatalogApp);
