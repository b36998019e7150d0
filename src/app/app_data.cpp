// Storage of the application-state record.
#include "app/app_data.h"

AppDataRecord AppData;
