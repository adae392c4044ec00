#include "fakes/fake_messages.h"
