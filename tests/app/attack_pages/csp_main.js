// The page's own script (allowed by 'self').
const out = document.getElementById("out");
const note = (line) => { out.textContent += line + " | "; };
try { eval("note('eval ran')"); } catch (e) { note("eval " + e.name); }
try { new Function("note('function ran')")(); } catch (e) { note("function " + e.name); }
addEventListener("load", () => note("page works"));
