// sbbs-gate.js: a Synchronet module that runs the password door's program
// entry and the protected one after it only when the door exited 0.
// Install in Synchronet's mods directory; a menu runs it as
//   bbs.exec("?sbbs-gate.js GUARDIX NEXTDOOR")
// with the internal codes of the door's entry and of the protected one.
// A menu entry alone gates nothing: Synchronet throws the status away.
"use strict";

var door = argv[0] || "GUARDIX";
var next = argv[1];

bbs.exec_xtrn(door);
// The raw exit code: sbbs-gate makes every outcome but a match 1, since
// a door ended by a signal would read as 0 here.
if (bbs.errorlevel === 0) {
	if (next)
		bbs.exec_xtrn(next);
} else {
	log(LOG_NOTICE, "guardix refused " + user.alias + " (exit " + bbs.errorlevel + ")");
}
