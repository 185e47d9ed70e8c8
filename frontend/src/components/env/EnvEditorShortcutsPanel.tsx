// The settings window's page "快捷键": the editor's shortcut table as a read-only reference, with the
// same key labels the menus print.
import { useMemo } from "react";
import { formatEditorShortcutPanelSections } from "../../services/editor/editorShortcuts";

const INTRODUCTION = [
  "打开转写文件后生效。浮动面板与确认对话框可按 Esc 关闭（处理中除外）。自动保存与保存一样落库，并按改前改后的文字计入纠错记忆。每条组合最多",
  "3 键（含修饰键）。播放/暂停：正文外 Space；正文内 Ctrl + Space（裸 Space 仍输入空格）。语段正文 Tab",
  "仅跳段；Enter 一校并跳下一段；Ctrl + Enter 定稿并跳下一段。",
].join(" ");

export function EnvEditorShortcutsPanel() {
  const sections = useMemo(() => formatEditorShortcutPanelSections(), []);
  return (
    <div className="env-page env-shortcuts">
      <section className="env-section">
        <h2 className="env-section-title">编辑器快捷键</h2>
        <p className="env-note">{INTRODUCTION}</p>
      </section>
      {sections.map((section) => (
        <section key={section.id} className="env-section" aria-labelledby={`env-shortcuts-${section.id}`}>
          <h3 id={`env-shortcuts-${section.id}`} className="env-section-title">
            {section.title}
          </h3>
          <table className="env-shortcuts-table">
            <tbody>
              {section.rows.map((row) => (
                <tr key={row.id}>
                  <th scope="row" className="env-shortcuts-keys">
                    {row.keys}
                  </th>
                  <td className="env-shortcuts-action">{row.action}</td>
                </tr>
              ))}
            </tbody>
          </table>
        </section>
      ))}
    </div>
  );
}
