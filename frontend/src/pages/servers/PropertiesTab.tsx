import { useEffect, useState } from 'react';
import { Badge, Button } from '../../components/ui';
import { Panel } from '../../components/Panel';
import { NumberText, SecretInput, SelectInput, TextArea, TextInput, Toggle } from '../../components/fields';
import { Callout } from '../../components/notes';
import type { ServerInstance } from '../../lib/types';
import {
  catalogueEntry, categoryEntries, customKeyRefusal, isMaskedKey, PROPERTY_CATEGORIES, searchProperties, selectOptions,
  shownValue, sortedFileKeys, type PropertyCategory, type PropertyEntry,
} from './propertiesCatalogue';
import { entryFault, fileLine, firstKey, isEditableKey, READ_ONLY_LINE, UNSAFE_ENTRY, unsafeEntries } from './propertyValues';
import { saveProperties } from './saves';
import { PROPERTY_PORT_FAULT, propertyPortFault } from './settingsRules';
import { withEdited } from './screenState';
import type { ServerScreen } from './useServerScreen';
import { refused, type Report } from './stripTone';

export function PropertiesTab({ server, screen, changed, report, reloadServers, onOpenFile }: {
  server: ServerInstance;
  screen: ServerScreen;
  changed: boolean;
  report: Report;
  reloadServers(): Promise<void>;
  onOpenFile(): void;
}) {
  const [search, setSearch] = useState('');
  const [category, setCategory] = useState<PropertyCategory>('basic');
  const [customKey, setCustomKey] = useState('');
  const [customValue, setCustomValue] = useState('');
  const [customError, setCustomError] = useState<string | null>(null);
  // Why the save refuses an entry, by key, shown at its field until the value is edited.
  const [faults, setFaults] = useState<Record<string, string>>({});
  // eslint-disable-next-line react-hooks/set-state-in-effect -- another server's faults are not this one's
  useEffect(() => setFaults({}), [server.id]);
  const properties = screen.state.documents.properties;
  const saving = screen.busy.has('properties');
  const canSave = changed && screen.propertiesLoaded && !saving;

  const set = (key: string, value: string) => {
    setFaults((current) => {
      if (!Object.hasOwn(current, key)) return current;
      const rest = { ...current };
      delete rest[key];
      return rest;
    });
    screen.update((state) => withEdited(state, 'properties', { ...state.documents.properties, [key]: value }));
  };

  // Brings a refused field into view: its category, or the whole file for a key outside them.
  const reveal = (key: string) => {
    setSearch('');
    setCategory(catalogueEntry(key)?.category ?? 'all');
  };

  const addCustom = () => {
    const refusal = customKeyRefusal(customKey, properties);
    setCustomError(refusal);
    if (refusal) return;
    set(customKey, customValue);
    setCustomKey('');
    setCustomValue('');
  };

  const save = () => {
    if (!canSave) return;
    const saved = JSON.parse(screen.state.saved.properties) as Record<string, string>;
    const port = propertyPortFault(properties, saved);
    if (port) {
      setFaults({ 'server-port': port });
      report(refused(port));
      reveal('server-port');
      return;
    }
    const found = unsafeEntries(properties, saved);
    setFaults(found);
    const first = firstKey(found);
    if (first !== null) {
      report(refused(UNSAFE_ENTRY + first));
      reveal(first);
      return;
    }
    void saveProperties({ server, screen, report, reloadServers }, (key, text) => {
      setFaults({ [key]: entryFault(key) ?? text });
      reveal(key);
    });
  };

  const query = search.trim();
  const results = query ? searchProperties(query, properties) : null;
  const categoryInfo = PROPERTY_CATEGORIES.find((entry) => entry.id === category)!;

  return (
    <div className="flex flex-col gap-3">
      <Panel
        title={
          <span className="flex flex-wrap items-center gap-2">
            server.properties
            {changed && <Badge tone="amber">저장하지 않은 변경 사항</Badge>}
          </span>
        }
        description="서버의 접속 방식, 게임 규칙, 월드 생성과 성능 설정을 한국어 설명과 함께 관리합니다."
        actions={
          <>
            <Button onClick={onOpenFile}>원본 파일 열기</Button>
            {changed && (
              <Button variant="primary" disabled={!canSave} onClick={save}>
                변경 사항 저장
              </Button>
            )}
          </>
        }
      >
        {screen.loadErrors.properties && (
          <Callout title="server.properties를 불러오지 못했습니다.">{screen.loadErrors.properties}</Callout>
        )}
        {server.status === 'running' && (
          <Callout title="현재 서버가 실행 중입니다.">저장할 수는 있지만 대부분의 설정은 서버를 재시작한 뒤 적용됩니다.</Callout>
        )}
      </Panel>

      <div className="flex flex-col gap-2">
        <label className="flex flex-col gap-1 text-xs text-text-muted">
          설정 검색
          <TextInput
            type="search"
            value={search}
            placeholder="한글 이름이나 실제 키로 검색"
            title="예: 화이트리스트, rcon, view-distance"
            onChange={(event) => setSearch(event.target.value)}
          />
          <span>예: 화이트리스트, rcon, view-distance</span>
        </label>
        <div className="flex flex-wrap gap-1" role="group" aria-label="설정 분류">
          {PROPERTY_CATEGORIES.map((entry) => (
            <Button
              key={entry.id}
              variant={entry.id === category && !query ? 'primary' : 'secondary'}
              aria-pressed={entry.id === category}
              onClick={() => setCategory(entry.id)}
            >
              {entry.label}
            </Button>
          ))}
        </div>
      </div>

      {/* At least the window's height: a shorter category never shortens the page under the
          buttons, so the browser does not pull the page (and the button just pressed) down. */}
      <div className="min-h-screen" data-testid="property-entries">
      {results ? (
        <section className="flex flex-col gap-2" aria-label="검색 결과">
          <h3 className="font-semibold">'{query}' 검색 결과</h3>
          {results.known.length + results.extra.length === 0 ? (
            <p className="text-sm text-text-muted">검색 결과가 없습니다.</p>
          ) : (
            <>
              <p className="text-sm text-text-muted">{results.known.length + results.extra.length}개 항목을 찾았습니다.</p>
              <div className="grid gap-2 @2xl:grid-cols-2">
                {results.known.map((entry) => (
                  <PropertyCard key={entry.key} entry={entry} properties={properties} fault={faults[entry.key]} onChange={set} />
                ))}
                {results.extra.map((key) => (
                  <ExtraCard key={key} name={key} value={properties[key]} fault={faults[key]} onChange={set} />
                ))}
              </div>
            </>
          )}
        </section>
      ) : category === 'all' ? (
        <section aria-label={categoryInfo.label}>
          <p className="mb-2 text-sm text-text-muted">{categoryInfo.description}</p>
          <table className="w-full text-sm">
            <thead>
              <tr className="text-left text-text-muted">
                <th className="w-1/2 py-1 font-medium">설정 키</th>
                <th className="py-1 font-medium">값</th>
              </tr>
            </thead>
            <tbody>
              {sortedFileKeys(properties).map((key) => (
                <tr key={key} className="border-t border-border">
                  <td className="py-1 pr-2 font-mono text-xs">{key}</td>
                  <td className="py-1">
                    {isEditableKey(key) ? (
                      <>
                        <PlainField name={key} value={properties[key]} onChange={(value) => set(key, value)} />
                        <FieldFault name={key} fault={faults[key]} />
                      </>
                    ) : (
                      <FileLine name={key} value={properties[key]} />
                    )}
                  </td>
                </tr>
              ))}
            </tbody>
          </table>
        </section>
      ) : (
        <section aria-label={categoryInfo.label} className="flex flex-col gap-2">
          <p className="text-sm text-text-muted">{categoryInfo.description}</p>
          <div className="grid gap-2 @2xl:grid-cols-2">
            {categoryEntries(category).map((entry) => (
              <PropertyCard key={entry.key} entry={entry} properties={properties} fault={faults[entry.key]} onChange={set} />
            ))}
          </div>
        </section>
      )}
      </div>

      <Panel title="사용자 설정 추가">
        <div className="flex flex-wrap items-end gap-2">
          <label className="flex flex-1 flex-col gap-1 text-xs text-text-muted">
            설정 키
            <TextInput value={customKey} onChange={(event) => setCustomKey(event.target.value)} />
          </label>
          <label className="flex flex-1 flex-col gap-1 text-xs text-text-muted">
            값
            <TextInput value={customValue} onChange={(event) => setCustomValue(event.target.value)} />
          </label>
          <Button onClick={addCustom}>추가</Button>
        </div>
        {customError && <p className="mt-2 text-sm text-danger" role="alert">{customError}</p>}
      </Panel>

      <footer className="flex flex-wrap items-center justify-between gap-3 text-sm text-text-muted">
        <span>저장 전에 기존 파일을 backups/properties에 백업하며, 주석과 화면에 없는 항목도 유지합니다.</span>
        <Button variant="primary" disabled={!canSave} onClick={save}>
          변경 사항 저장
        </Button>
      </footer>
    </div>
  );
}

function PlainField({ name, value, onChange }: { name: string; value: string; onChange(value: string): void }) {
  const props = { 'aria-label': name, value, onChange: (event: { target: { value: string } }) => onChange(event.target.value) };
  return isMaskedKey(name) ? <SecretInput {...props} /> : <TextInput autoComplete="off" {...props} />;
}

function PropertyControl({ entry, value, onChange }: { entry: PropertyEntry; value: string; onChange(value: string): void }) {
  if (isMaskedKey(entry.key)) {
    return <SecretInput aria-label={entry.key} value={value} onChange={(event) => onChange(event.target.value)} />;
  }
  switch (entry.kind) {
    case 'toggle':
      return <Toggle label={entry.key} checked={value === 'true'} onChange={(on) => onChange(on ? 'true' : 'false')} />;
    case 'select':
      return (
        <SelectInput aria-label={entry.key} value={value} onChange={(event) => onChange(event.target.value)}>
          {selectOptions(entry, value).map((option) => (
            <option key={option.value} value={option.value}>
              {option.label}
            </option>
          ))}
        </SelectInput>
      );
    case 'textarea':
      return <TextArea aria-label={entry.key} rows={3} value={value} onChange={(event) => onChange(event.target.value)} />;
    case 'number':
      return <NumberText label={entry.key} value={value} onChange={onChange} />;
    default:
      return <TextInput aria-label={entry.key} autoComplete="off" value={value} onChange={(event) => onChange(event.target.value)} />;
  }
}

// Why the save refused this entry, next to its control.
function FieldFault({ name, fault }: { name: string; fault?: string }) {
  if (!fault) return null;
  // The port's refusal names its field itself.
  return <p className="mt-1 text-xs text-danger" role="alert">{fault === PROPERTY_PORT_FAULT ? fault : `${name}: ${fault}`}</p>;
}

const cardClass = (fault?: string) =>
  `app-panel flex flex-col gap-2 rounded-xl border p-3 ${fault ? 'border-danger' : 'border-border'}`;

function PropertyCard({ entry, properties, fault, onChange }: {
  entry: PropertyEntry; properties: Record<string, string>; fault?: string; onChange(key: string, value: string): void;
}) {
  return (
    <article className={cardClass(fault)} data-property-key={entry.key}>
      <div>
        <p className="font-medium">{entry.label}</p>
        <p className="font-mono text-xs text-text-muted">{entry.key}</p>
      </div>
      <PropertyControl entry={entry} value={shownValue(entry, properties)} onChange={(value) => onChange(entry.key, value)} />
      <FieldFault name={entry.key} fault={fault} />
      <p className="text-xs text-text-muted">{entry.description}</p>
      {entry.note && <p className="text-xs text-info">{entry.note}</p>}
      {entry.warning && <p className="text-xs text-warning">{entry.warning}</p>}
    </article>
  );
}

function ExtraCard({ name, value, fault, onChange }: {
  name: string; value: string; fault?: string; onChange(key: string, value: string): void;
}) {
  return (
    <article className={cardClass(fault)} data-property-key={name}>
      <div>
        <p className="font-medium font-mono">{name}</p>
        <p className="text-xs text-text-muted">사용자 또는 코어 설정</p>
      </div>
      {isEditableKey(name) ? (
        <>
          <PlainField name={name} value={value} onChange={(next) => onChange(name, next)} />
          <FieldFault name={name} fault={fault} />
        </>
      ) : (
        <FileLine name={name} value={value} />
      )}
      <p className="text-xs text-text-muted">현재 서버 파일에서 감지된 추가 항목입니다.</p>
    </article>
  );
}

// A line that carries no entry a save could write: the file's own, shown read-only.
function FileLine({ name, value }: { name: string; value: string }) {
  return (
    <div className="flex flex-col gap-1" data-file-line={name}>
      <code className="break-all font-mono text-xs">{fileLine(name, value)}</code>
      <p className="text-xs text-text-muted">{READ_ONLY_LINE}</p>
    </div>
  );
}
