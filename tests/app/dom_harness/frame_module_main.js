import { word } from "./frame_module_word.js";
window.frameName = 1;
parent.externalModule = { word: word, title: document.title, meta: import.meta.url.split("/").pop(),
                          frameName: typeof frameName };
