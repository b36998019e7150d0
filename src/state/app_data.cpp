// Storage of the application-state record.
#include "state/app_data.h"

AppDataRecord AppData;
