// The named export as an ES module sees it.
import { parse, rows as read, type HeaderRow, type ObjectRow } from 'native-dsv';

const rows: HeaderRow[] = parse('examples/cities.csv');
const fields: string[][] = parse('examples/cities.csv', { header: false, seperator: ',' });

const objects: ObjectRow[] = [...read('examples/cities.csv', { objects: true })];

void [rows, fields, objects];
