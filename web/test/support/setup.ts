// The unit run shares the machine with the native tests; the library's default
// one second for findBy/waitFor is too short when a render waits its turn.
import { configure } from "@testing-library/react";

configure({ asyncUtilTimeout: 5000 });
